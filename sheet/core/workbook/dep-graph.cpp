#include "sheet/core/workbook/dep-graph.h"
#include "sheet/core/workbook/wb-cache.h"

#include "sheet/core/base/func-table.h"
#include "sheet/core/base/open-steps.h"
#include "sheet/core/workbook/cell-read.h"
#include "sheet/core/workbook/wb-forms.h"
#include "sheet/core/workbook/xls-eval.h"
#include "sheet/core/workbook/xls-expr.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <vector>

/// An open-addressed table from a formula (its sheet, row and column) to the formula before it
/// in the list. Entries are overwritten, never erased: one left by a formula that has gone
/// fails the check made on every use.
struct dep_prev_index_t {
    struct Entry {
        /// Null: an empty slot.
        const xls_sheet_t* sheet;
        /// Row << 8 | column, of the formula and of the one before it.
        uint32_t rc;
        uint32_t prev_rc;
        /// Null: the formula was the head when this was noted.
        xls_sheet_t* prev_sheet;
    };
    Entry* slots;
    /// A power of two (at least twice count).
    size_t slot_count;
    size_t count;
};

namespace {

// ---- Cells and the list ----

bool IsParsedFormula(const xls_cell_t* cell) {
    return cell && cell->value.kind == XLS_VALUE_FORMULA && cell->value.formula.expr.flags == 0;
}

/// The state of a sheet, or null when the list follows nothing of it.
dep_sheet_state_t* FindState(dep_global_t* g, const xls_sheet_t* sheet) {
    if (g->last_sheet < g->sheet_count && g->sheets[g->last_sheet].sheet == sheet)
        return &g->sheets[g->last_sheet];
    dep_sheet_state_t* end = g->sheets + g->sheet_count;
    dep_sheet_state_t* at = std::lower_bound(
        g->sheets, end, uintptr_t(sheet),
        [](const dep_sheet_state_t& s, uintptr_t k) { return uintptr_t(s.sheet) < k; });
    if (at == end || at->sheet != sheet)
        return nullptr;
    g->last_sheet = uint32_t(at - g->sheets);
    return at;
}

/// The state of a sheet, made on first use; null (the caller then assumes the worst) when
/// there is no memory for it.
dep_sheet_state_t* MakeState(dep_global_t* g, xls_sheet_t* sheet) {
    if (dep_sheet_state_t* s = FindState(g, sheet))
        return s;
    if (g->sheet_count == g->sheet_capacity) {
        const uint32_t capacity = g->sheet_capacity ? g->sheet_capacity * 2 : 4;
        void* grown = g->mem.realloc ? g->mem.realloc(g->mem.mem_ident, g->sheets,
                                                      size_t(capacity) * sizeof(dep_sheet_state_t))
                                     : nullptr;
        if (!grown)
            return nullptr;
        g->sheets = static_cast<dep_sheet_state_t*>(grown);
        g->sheet_capacity = capacity;
    }
    dep_sheet_state_t* end = g->sheets + g->sheet_count;
    dep_sheet_state_t* at = std::lower_bound(
        g->sheets, end, uintptr_t(sheet),
        [](const dep_sheet_state_t& s, uintptr_t k) { return uintptr_t(s.sheet) < k; });
    std::memmove(at + 1, at, size_t(end - at) * sizeof(dep_sheet_state_t));
    *at = dep_sheet_state_t{sheet, 0, dep_use_map_t{}};
    ++g->sheet_count;
    g->last_sheet = uint32_t(at - g->sheets);
    return at;
}

void FreeUseMap(dep_global_t*, dep_use_map_t* map) {
    std::free(map->counts);
    std::free(map->big);
    std::free(map->slots);
    std::free(map->blocks);
    *map = dep_use_map_t{};
}

/// Forgets a sheet (it is being deleted: its address may come back for another sheet).
void DropState(dep_global_t* g, const xls_sheet_t* sheet) {
    dep_sheet_state_t* s = FindState(g, sheet);
    if (!s)
        return;
    FreeUseMap(g, &s->uses);
    dep_sheet_state_t* end = g->sheets + g->sheet_count;
    std::memmove(s, s + 1, size_t(end - s - 1) * sizeof(dep_sheet_state_t));
    --g->sheet_count;
    g->last_sheet = 0;
}

/// Notes that a link names (sheet, pos).
void NoteNamed(dep_global_t* g, xls_sheet_t* sheet, uint32_t pos) {
    if (!sheet)
        return;
    dep_sheet_state_t* s = MakeState(g, sheet);
    if (!s) {
        g->bounds_full = true;
        return;
    }
    if (pos >= s->end)
        s->end = pos == UINT32_MAX ? pos : pos + 1;
}

void SetLink(dep_global_t* g, xls_cell_t* cell, xls_sheet_t* sheet, uint32_t pos) {
    NoteNamed(g, sheet, pos);
    // An unchanged link is not a change: its page need not be written out again.
    gdw_cell_set_link(cell, sheet, pos);
    if (sheet && cell->link.row == kGdwNoLinkKey)
        g->unkeyed_links = true;
}

// ---- The index of predecessors ----

uint32_t RowCol(uint32_t row, uint32_t col) {
    return row << 8 | (col & 0xFF);
}

void DropPrevIndex(dep_global_t* g) {
    if (!g->prev)
        return;
    std::free(g->prev->slots);
    std::free(g->prev);
    g->prev = nullptr;
}

dep_prev_index_t::Entry* PrevSlot(const dep_prev_index_t* ix, const xls_sheet_t* sheet,
                                  uint32_t rc) {
    const size_t mask = ix->slot_count - 1;
    const uint64_t h = (uint64_t(uintptr_t(sheet)) >> 4) * 0x9E3779B97F4A7C15ull ^
                       uint64_t(rc) * 0xC2B2AE3D27D4EB4Full;
    for (size_t i = size_t(h >> 24) & mask;; i = (i + 1) & mask) {
        dep_prev_index_t::Entry* e = &ix->slots[i];
        if (!e->sheet || (e->sheet == sheet && e->rc == rc))
            return e;
    }
}

/// Notes that the formula at (sheet, rc) follows the one at (prevSheet, prevRc). Without
/// memory for it the index goes: every predecessor is then found by a walk again.
void PrevPut(dep_global_t* g, const xls_sheet_t* sheet, uint32_t rc, xls_sheet_t* prevSheet,
             uint32_t prevRc) {
    dep_prev_index_t* ix = g->prev;
    if (!ix || !sheet)
        return;
    if ((ix->count + 1) * 2 > ix->slot_count) {
        const size_t grown = ix->slot_count ? ix->slot_count * 2 : 1024;
        auto* slots = static_cast<dep_prev_index_t::Entry*>(
            std::calloc(grown, sizeof(dep_prev_index_t::Entry)));
        if (!slots) {
            DropPrevIndex(g);
            return;
        }
        dep_prev_index_t::Entry* old = ix->slots;
        const size_t oldCount = ix->slot_count;
        ix->slots = slots;
        ix->slot_count = grown;
        for (size_t i = 0; i < oldCount; ++i)
            if (old[i].sheet)
                *PrevSlot(ix, old[i].sheet, old[i].rc) = old[i];
        std::free(old);
    }
    dep_prev_index_t::Entry* e = PrevSlot(ix, sheet, rc);
    if (!e->sheet)
        ++ix->count;
    *e = dep_prev_index_t::Entry{sheet, rc, prevRc, prevSheet};
}

/// Makes every entry that names a sheet being deleted, as the formula or as the one before it,
/// find nothing: the sheet's address may come back for another sheet, and an entry naming it
/// as a predecessor would be followed into a sheet no longer there.
void PrevForgetSheet(dep_global_t* g, const xls_sheet_t* sheet) {
    dep_prev_index_t* ix = g->prev;
    if (!ix)
        return;
    for (size_t i = 0; i < ix->slot_count; ++i) {
        dep_prev_index_t::Entry& e = ix->slots[i];
        if (e.sheet == sheet || e.prev_sheet == sheet)
            e.prev_sheet = nullptr;
    }
}

/// The record at a list position, pinned; kErrFailed when there is none.
ResultCode Access(xls_sheet_t* sheet, uint32_t pos, xls_cell_t** out) {
    *out = nullptr;
    gdw_cell_cache_t* cache = xls_sheet_cell_info_array(sheet);
    if (!cache)
        return kErrFailed;
    ResultCode rc = kResultOk;
    *out = gdw_cell_cache_access(cache, pos, &rc);
    OSTX_TRY(rc);
    return *out ? kResultOk : kErrFailed;
}

/// Cells of positions that mostly follow one another (a formula's precedents along a row),
/// reached a run at a time (gdw_cell_cache_access_run): each page once per run instead of once
/// per cell. The run is held by its first cell's pin until the next run is taken or the holder
/// goes; the cells handed out are valid as long as that. Nothing may move a cell of the store
/// meanwhile.
class CellRun {
public:
    CellRun() = default;
    CellRun(const CellRun&) = delete;
    CellRun& operator=(const CellRun&) = delete;
    ~CellRun() { xls_cell_release(m_first); }
    /// The cell at pos of sheet, as Access finds it (but not pinned of its own); `ahead`: how
    /// many positions from pos on the caller may ask for next (the run taken is no longer).
    ResultCode Get(xls_sheet_t* sheet, uint32_t pos, uint32_t ahead, xls_cell_t** out) {
        if (m_first && sheet == m_sheet && pos - m_pos < m_count) {
            *out = m_first + (pos - m_pos);
            return kResultOk;
        }
        *out = nullptr;
        xls_cell_release(m_first);
        m_first = nullptr;
        gdw_cell_cache_t* cache = xls_sheet_cell_info_array(sheet);
        if (!cache)
            return kErrFailed;
        ResultCode rc = kResultOk;
        uint32_t count = 0;
        xls_cell_t* first = gdw_cell_cache_access_run(cache, pos, ahead, &count, &rc);
        OSTX_TRY(rc);
        if (!first)
            return kErrFailed;
        m_first = first;
        m_sheet = sheet;
        m_pos = pos;
        m_count = count;
        *out = first;
        return kResultOk;
    }

private:
    xls_cell_t* m_first = nullptr;
    xls_sheet_t* m_sheet = nullptr;
    uint32_t m_pos = 0;
    uint32_t m_count = 0;
};

/// The cell-store position of a record.
ResultCode PositionOf(xls_sheet_t* sheet, const xls_cell_t* cell, uint32_t* pos) {
    gdw_cell_cache_t* cache = xls_sheet_cell_info_array(sheet);
    if (!cache)
        return kErrFailed;
    ResultCode rc = kResultOk;
    *pos = gdw_cell_cache_find_pos(cache, cell->col, cell->row, &rc);
    return rc;
}

/// Sets the link of a formula of the list (from, at fromSheet) to the next formula, and notes
/// from as that one's predecessor.
void SetNext(dep_global_t* g, xls_sheet_t* fromSheet, xls_cell_t* from, xls_sheet_t* sheet,
             uint32_t pos) {
    SetLink(g, from, sheet, pos);
    if (g->prev && sheet && from->link.row != kGdwNoLinkKey)
        PrevPut(g, sheet, RowCol(from->link.row, from->link_col), fromSheet,
                RowCol(from->row, from->col));
}

/// Makes the index by one walk of the list.
ResultCode BuildPrevIndex(dep_global_t* g) {
    DropPrevIndex(g);
    g->prev = static_cast<dep_prev_index_t*>(std::calloc(1, sizeof(dep_prev_index_t)));
    if (!g->prev)
        return kResultOk; // no index: walks as before
    xls_sheet_t* prevSheet = nullptr;
    uint32_t prevRc = 0;
    xls_sheet_t* s = g->head_sheet;
    uint32_t p = g->head_pos;
    while (s && g->prev) {
        xls_cell_t* f = nullptr;
        OSTX_TRY(Access(s, p, &f));
        PrevPut(g, s, RowCol(f->row, f->col), prevSheet, prevRc);
        prevSheet = s;
        prevRc = RowCol(f->row, f->col);
        s = f->link.sheet;
        p = f->link.position;
        xls_cell_release(f);
    }
    return kResultOk;
}

/// The formula before a formula of the list (at target of sheet) from the index alone:
/// *found when the head is the formula (*prevSheet null) or the index names a formula whose link
/// names it.
ResultCode FindPrev(dep_global_t* g, xls_sheet_t* sheet, const xls_cell_t* cell, uint32_t target,
                    bool* found, xls_sheet_t** prevSheet, uint32_t* prevPos) {
    *found = false;
    *prevSheet = nullptr;
    *prevPos = 0;
    if (g->head_sheet == sheet && g->head_pos == target) {
        *found = true;
        return kResultOk;
    }
    if (!g->prev || !g->prev->slot_count)
        return kResultOk;
    const dep_prev_index_t::Entry* e = PrevSlot(g->prev, sheet, RowCol(cell->row, cell->col));
    if (!e->sheet || !e->prev_sheet)
        return kResultOk;
    gdw_cell_cache_t* cache = xls_sheet_cell_info_array(e->prev_sheet);
    if (!cache)
        return kResultOk;
    ResultCode rc = kResultOk;
    const uint32_t row = e->prev_rc >> 8, col = e->prev_rc & 0xFF;
    const uint32_t pos = gdw_cell_cache_find_pos(cache, col, row, &rc);
    OSTX_TRY(rc);
    uint32_t r = 0, c = 0;
    if (!gdw_cell_cache_key_at(cache, pos, &c, &r) || r != row || c != col)
        return kResultOk;
    xls_cell_t* p = nullptr;
    OSTX_TRY(Access(e->prev_sheet, pos, &p));
    *found = IsParsedFormula(p) && p->link.sheet == sheet && p->link.position == target;
    xls_cell_release(p);
    if (*found) {
        *prevSheet = e->prev_sheet;
        *prevPos = pos;
        ++g->prev_hits;
    }
    return kResultOk;
}

/// Calls f(sheet, pos, cell) for every cell of every sheet, each held in memory for the call:
/// the cells come a run at a time (gdw_cell_cache_access_run), held by the pin of the run's
/// first. f moves no cell of the store.
template <typename F> ResultCode ForEachCell(xls_file* wb, F&& f) {
    const uint32_t count = xls_sheet_count(wb);
    for (uint32_t s = 0; s < count; ++s) {
        xls_sheet_t* sheet = xls_sheet_handle(wb, int32_t(s));
        gdw_cell_cache_t* cache = xls_sheet_cell_info_array(sheet);
        const uint32_t n = gdw_cell_cache_count(cache);
        for (uint32_t pos = 0; pos < n;) {
            ResultCode rc = kResultOk;
            uint32_t length = 0;
            xls_cell_t* run = gdw_cell_cache_access_run(cache, pos, n - pos, &length, &rc);
            OSTX_TRY(rc);
            if (!run)
                return kErrFailed;
            for (uint32_t i = 0; i < length && rc == kResultOk; ++i)
                rc = f(sheet, pos + i, &run[i]);
            xls_cell_release(run);
            OSTX_TRY(rc);
            pos += length;
        }
    }
    return kResultOk;
}

// ---- The scratch set ----

int CompareKey(const xls_sheet_t* sa, uint32_t ra, uint32_t ca, const xls_sheet_t* sb, uint32_t rb,
               uint32_t cb) {
    if (sa != sb)
        return uintptr_t(sa) < uintptr_t(sb) ? -1 : 1;
    if (ra != rb)
        return ra < rb ? -1 : 1;
    if (ca != cb)
        return ca < cb ? -1 : 1;
    return 0;
}

bool EntryLess(const dep_set_entry_t& a, const dep_set_entry_t& b) {
    return CompareKey(a.sheet, a.row, a.col, b.sheet, b.row, b.col) < 0;
}

dep_set_entry_t* SetData(dep_global_t* g) {
    return static_cast<dep_set_entry_t*>(g->set.data);
}

const dep_set_entry_t* SetData(const dep_global_t* g) {
    return static_cast<const dep_set_entry_t*>(g->set.data);
}

void SetClear(dep_global_t* g) {
    g->set.count = 0;
    g->run_count = 0;
}

/// The first member of a run that sorts at or after (sheet, row, col).
const dep_set_entry_t* RunLowerBound(const dep_set_entry_t* first, const dep_set_entry_t* last,
                                     const xls_sheet_t* sheet, uint32_t row, uint32_t col) {
    return std::lower_bound(first, last, 0, [&](const dep_set_entry_t& e, int) {
        return CompareKey(e.sheet, e.row, e.col, sheet, row, col) < 0;
    });
}

bool SetContains(const dep_global_t* g, const xls_sheet_t* sheet, uint32_t row, uint32_t col) {
    const dep_set_entry_t* run = SetData(g);
    for (uint32_t r = 0; r < g->run_count; ++r) {
        const dep_set_entry_t* end = run + g->runs[r];
        const dep_set_entry_t* at = RunLowerBound(run, end, sheet, row, col);
        if (at != end && at->sheet == sheet && at->row == row && at->col == col)
            return true;
        run = end;
    }
    return false;
}

/// Room for one more member: the set doubles (from its step), so that filling it is linear.
ResultCode SetRoom(dep_global_t* g) {
    if (g->set.count < g->set.capacity)
        return kResultOk;
    const uint64_t capacity =
        std::max<uint64_t>(uint64_t(g->set.capacity) * 2, g->set.step ? g->set.step : 1);
    if (capacity > UINT32_MAX / sizeof(dep_set_entry_t))
        return kErrNoMemory;
    void* grown = std::realloc(g->set.data, size_t(capacity) * sizeof(dep_set_entry_t));
    if (!grown)
        return kErrNoMemory;
    g->set.data = grown;
    g->set.capacity = uint32_t(capacity);
    return kResultOk;
}

/// Adds a cell by its row, column and store position (no pin is kept: a member is fetched
/// again when it is used).
ResultCode SetAdd(dep_global_t* g, xls_sheet_t* sheet, uint32_t row, uint32_t col,
                  uint32_t position) {
    if (SetContains(g, sheet, row, col))
        return kResultOk;
    OSTX_TRY(SetRoom(g));
    dep_set_entry_t* data = SetData(g);
    const dep_set_entry_t entry{sheet, row, col, position};
    // A member that sorts after the last one (a walk in store order) extends the last run.
    const bool extends = g->set.count && EntryLess(data[g->set.count - 1], entry);
    data[g->set.count++] = entry;
    if (extends)
        ++g->runs[g->run_count - 1];
    else
        g->runs[g->run_count++] = 1;
    // A run merges with the one before while it is not shorter: the lengths fall at least by
    // half from run to run, so the runs stay few.
    while (g->run_count >= 2 && g->runs[g->run_count - 1] >= g->runs[g->run_count - 2]) {
        const uint32_t right = g->runs[g->run_count - 1];
        const uint32_t left = g->runs[g->run_count - 2];
        dep_set_entry_t* end = data + g->set.count;
        dep_set_entry_t* mid = end - right;
        std::inplace_merge(mid - left, mid, end, EntryLess);
        g->runs[g->run_count - 2] = left + right;
        --g->run_count;
    }
    return kResultOk;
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
    const dep_set_entry_t* run = SetData(g);
    for (uint32_t k = 0; k < g->run_count; ++k) {
        const dep_set_entry_t* end = run + g->runs[k];
        for (const dep_set_entry_t* e =
                 RunLowerBound(run, end, sheet, uint32_t(std::max(r.first_row, 0)), 0);
             e != end; ++e) {
            if (e->sheet != sheet || int64_t(e->row) > r.last_row)
                break;
            if (int64_t(e->col) >= r.first_col && int64_t(e->col) <= r.last_col)
                return true;
        }
        run = end;
    }
    return false;
}

// ---- Walking the references of an expression ----

/// What a walk looks for; each callback answers true for a hit.
struct RefVisitor {
    virtual ~RefVisitor() = default;
    virtual ResultCode Cell(xls_sheet_t* sheet, int32_t row, int32_t col, bool* hit) = 0;
    virtual ResultCode Rect(xls_sheet_t* sheet, const cell_rect_t& rect, bool* hit) = 0;
};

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
    /// Set when a defined or external name was entered.
    bool sawName = false;
};

ResultCode WalkExpr(Walk& w, const xls_packed_expr_t* packed, bool* hit);

ResultCode WalkNested(Walk& w, const xls_packed_expr_t* nested, bool* hit) {
    if (!nested || nested->flags != 0 || !nested->nodes || w.depth >= kXlsExprMaxNesting)
        return kResultOk;
    for (int i = 0; i < w.depth; ++i)
        if (w.path[i] == nested)
            return kResultOk; // entered once per path: a name that uses itself ends here
    w.path[w.depth++] = nested;
    const ResultCode rc = WalkExpr(w, nested, hit);
    --w.depth;
    return rc;
}

ResultCode WalkRange(Walk& w, const xls_range_ref_t* range, bool* hit) {
    if (range->first.sheet == XLS_SHEET_DELETED || range->last.sheet == XLS_SHEET_DELETED ||
        range->first.sheet == XLS_SHEET_WORKBOOK || range->last.sheet == XLS_SHEET_WORKBOOK)
        return kResultOk;
    cell_rect_t rect;
    xls_sheet_t* first = nullptr;
    xls_sheet_t* last = nullptr;
    expr_range_to_rect(range, &w.base, w.formulaSheet, &rect, &first, &last);
    int32_t a = xls_sheet_position(first), b = xls_sheet_position(last);
    if (a < 0 || b < 0)
        return kResultOk;
    if (a > b)
        std::swap(a, b);
    if (a != b)
        w.sawName = true; // the sheets between may change: treated as a name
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

ResultCode WalkExpr(Walk& w, const xls_packed_expr_t* packed, bool* hit) {
    const uint32_t count = packed->count;
    for (uint32_t i = 0; i < count; ++i) {
        const xls_expr_t* node = &packed->nodes[i];
        bool h = false;
        switch (node->op) {
        case XLS_OP_CELLREF: {
            const xls_cell_ref_t* ref = &node->u.cellref;
            if (xls_sheet_is_marker(ref->sheet))
                break;
            cell_t at;
            expr_abs_pos(&at, ref, &w.base);
            OSTX_TRY(w.visitor->Cell(ref->sheet ? ref->sheet : w.formulaSheet, at.row, at.col, &h));
            break;
        }
        case XLS_OP_CONSTANT:
            if (node->u.value.kind == XLS_VALUE_RANGE && node->u.value.range)
                OSTX_TRY(WalkRange(w, node->u.value.range, &h));
            break;
        case XLS_OP_NAME:
            w.sawName = true;
            OSTX_TRY(WalkNested(w, expr_name_expr(node), &h));
            break;
        case XLS_OP_EXTERN_NAME:
            w.sawName = true;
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

/// The set count: how many pairs of a reference and a member of the (small) scratch set it
/// covers, for a walk that visits every reference.
struct SetCount final : RefVisitor {
    const dep_global_t* g;
    uint64_t pairs = 0;
    explicit SetCount(const dep_global_t* global) : g(global) {}
    ResultCode Cell(xls_sheet_t* sheet, int32_t row, int32_t col, bool* hit) override {
        *hit = row >= 0 && col >= 0 && SetContains(g, sheet, uint32_t(row), uint32_t(col));
        pairs += *hit ? 1 : 0;
        return kResultOk;
    }
    ResultCode Rect(xls_sheet_t* sheet, const cell_rect_t& rect, bool* hit) override {
        *hit = false;
        const dep_set_entry_t* data = SetData(g);
        for (uint32_t i = 0; i < g->set.count; ++i) {
            const dep_set_entry_t& e = data[i];
            if (e.sheet == sheet && int64_t(e.row) >= rect.first_row &&
                int64_t(e.row) <= rect.last_row && int64_t(e.col) >= rect.first_col &&
                int64_t(e.col) <= rect.last_col) {
                *hit = true;
                ++pairs;
            }
        }
        return kResultOk;
    }
};

/// The cell test: a reference to one given cell.
struct CellTest final : RefVisitor {
    const xls_sheet_t* sheet;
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
    uint32_t r = 0, c = 0;
    if (!gdw_cell_cache_key_at(cache, at, &c, &r))
        return kResultOk;
    *exists = r == uint32_t(row) && c == uint32_t(col);
    *position = at;
    return kResultOk;
}

/// Precedents: the existing cells referred to, put into the scratch set.
struct Collect final : RefVisitor {
    dep_global_t* g;
    /// Cells of this sheet are left out (null: none).
    const xls_sheet_t* skip = nullptr;
    /// Most cells to add (0: no limit); past it the walk adds nothing more and sets overflow.
    uint32_t limit = 0;
    uint32_t added = 0;
    bool overflow = false;
    explicit Collect(dep_global_t* global) : g(global) {}
    bool Full() {
        if (limit && ++added > limit)
            overflow = true;
        return overflow;
    }
    ResultCode Cell(xls_sheet_t* sheet, int32_t row, int32_t col, bool* hit) override {
        *hit = false;
        if (sheet == skip)
            return kResultOk;
        bool exists = false;
        uint32_t position = 0;
        OSTX_TRY(CellExists(sheet, row, col, &exists, &position));
        if (!exists || Full())
            return kResultOk;
        return SetAdd(g, sheet, uint32_t(row), uint32_t(col), position);
    }
    ResultCode Rect(xls_sheet_t* sheet, const cell_rect_t& rect, bool* hit) override {
        *hit = false;
        if (sheet == skip)
            return kResultOk;
        cell_rect_t r = rect;
        OSTX_TRY(xls_clip_to_used(sheet, &r));
        if (r.first_row > r.last_row || r.first_col > r.last_col)
            return kResultOk;
        gdw_cell_cache_t* cache = xls_sheet_cell_info_array(sheet);
        const uint32_t n = gdw_cell_cache_count(cache);
        // Walk the store's keys from the rectangle's first row: only cells that exist are
        // visited, and no page is reached (a member is fetched when it is used).
        ResultCode rc = kResultOk;
        uint32_t pos =
            gdw_cell_cache_find_pos(cache, uint32_t(r.first_col), uint32_t(r.first_row), &rc);
        OSTX_TRY(rc);
        while (pos < n) {
            uint32_t keyRow = 0, keyCol = 0;
            if (!gdw_cell_cache_key_at(cache, pos, &keyCol, &keyRow))
                break;
            const int64_t cr = keyRow, cc = keyCol;
            if (cr > r.last_row)
                break;
            if (cc < r.first_col || cc > r.last_col) {
                // Jump to the rectangle's part of the next row, or of this row.
                const uint32_t nextRow = cc > r.last_col ? uint32_t(cr) + 1 : uint32_t(cr);
                if (int64_t(nextRow) > r.last_row)
                    break;
                pos = gdw_cell_cache_find_pos(cache, uint32_t(r.first_col), nextRow, &rc);
                OSTX_TRY(rc);
                continue;
            }
            if (Full())
                return kResultOk;
            OSTX_TRY(SetAdd(g, sheet, keyRow, keyCol, pos));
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

/// *sawName (when given) is set when the formula reaches cells through a name or across a
/// run of sheets: what it refers to may then have changed since its cells were linked. Cells
/// of skip (when given) are left out.
ResultCode CollectPrecedents(dep_global_t* g, xls_sheet_t* sheet, const xls_cell_t* formula,
                             bool* sawName = nullptr, const xls_sheet_t* skip = nullptr) {
    const xls_packed_expr_t* expr = &formula->value.formula.expr;
    if (!expr->nodes || expr->flags != 0)
        return kResultOk;
    Collect c(g);
    c.skip = skip;
    Walk w{sheet, cell_t{int32_t(formula->row), int32_t(formula->col)}, false, false, &c, {}};
    bool hit = false;
    OSTX_TRY(WalkExpr(w, expr, &hit));
    if (sawName && w.sawName)
        *sawName = true;
    return kResultOk;
}

// ---- Use maps ----

uint32_t UseKey(uint32_t row, uint32_t col) {
    return (row / kDepUseBlockRows) * 256u + col;
}

/// Grows a heap array to hold one more element.
template <typename T> bool GrowFor(T** data, uint32_t count, uint32_t* capacity, uint32_t first) {
    if (count < *capacity)
        return true;
    const uint32_t grownCapacity = *capacity ? *capacity * 2 : first;
    if (grownCapacity > UINT32_MAX / sizeof(T))
        return false;
    void* grown = std::realloc(*data, size_t(grownCapacity) * sizeof(T));
    if (!grown)
        return false;
    *data = static_cast<T*>(grown);
    *capacity = grownCapacity;
    return true;
}

/// The slot of a key: its block's, or the empty one where it would go.
uint32_t* UseSlot(const dep_use_map_t* map, uint32_t key) {
    const uint32_t mask = map->slot_count - 1;
    for (uint32_t i = (key * 0x9E3779B1u) >> 8 & mask;; i = (i + 1) & mask) {
        uint32_t* slot = &map->slots[i];
        if (!*slot || map->blocks[*slot - 1].key == key)
            return slot;
    }
}

/// The block of a cell, or null.
const dep_use_block_t* FindUseBlock(const dep_use_map_t* map, uint32_t row, uint32_t col) {
    if (!map->slot_count)
        return nullptr;
    const uint32_t* slot = UseSlot(map, UseKey(row, col));
    return *slot ? &map->blocks[*slot - 1] : nullptr;
}

/// Doubles the hash of a map (from 16 slots) and puts every block back.
bool GrowUseSlots(dep_use_map_t* map) {
    const uint32_t count = map->slot_count ? map->slot_count * 2 : 16;
    auto* slots = static_cast<uint32_t*>(std::calloc(count, sizeof(uint32_t)));
    if (!slots)
        return false;
    std::free(map->slots);
    map->slots = slots;
    map->slot_count = count;
    for (uint32_t i = 0; i < map->count; ++i)
        *UseSlot(map, map->blocks[i].key) = i + 1;
    return true;
}

/// Per column, 1 + the index of the use block last made or found for it in any map (0: none):
/// formulas in store order mark the same blocks row after row. A hint whose block carries the
/// key looked for is that block (keys are unique within a map), so a hint left by another map
/// costs a hash lookup, never a wrong block. Per thread, and outside the workbook's globals,
/// whose memory a budget counts.
thread_local uint32_t t_useHint[256];

/// The block of a cell, made (zeroed) on first use; null (and every cell then counts as
/// used) when it cannot be made.
dep_use_block_t* MakeUseBlockIn(dep_global_t* g, dep_use_map_t* map, uint32_t row, uint32_t col) {
    const uint32_t key = UseKey(row, col);
    uint32_t& hint = t_useHint[col & 0xFF];
    if (hint && hint <= map->count && map->blocks[hint - 1].key == key)
        return &map->blocks[hint - 1];
    if (map->slot_count) {
        const uint32_t* slot = UseSlot(map, key);
        if (*slot) {
            hint = *slot;
            return &map->blocks[*slot - 1];
        }
    }
    // At most half the slots full, so that a probe ends soon.
    if ((map->count + 1) * 2 > map->slot_count && !GrowUseSlots(map)) {
        g->uses_unknown = true;
        return nullptr;
    }
    if (!GrowFor(&map->blocks, map->count, &map->capacity, 4)) {
        g->uses_unknown = true;
        return nullptr;
    }
    // No cell is counted yet: a uniform 0, with no row of counts until the counts differ.
    map->blocks[map->count] = dep_use_block_t{key, kDepUseNoRow, {}, false, 0};
    *UseSlot(map, key) = ++map->count;
    hint = map->count;
    return &map->blocks[map->count - 1];
}

void ClearUses(dep_global_t* g) {
    // The blocks go (their memory stays): a rebuilt list marks only what its formulas use now.
    for (uint32_t i = 0; i < g->sheet_count; ++i) {
        dep_use_map_t* map = &g->sheets[i].uses;
        if (map->slots)
            std::memset(map->slots, 0, size_t(map->slot_count) * sizeof(uint32_t));
        map->count = 0;
        map->big_count = 0;
        map->counts_rows = 0;
    }
    g->uses_unknown = false;
}

void FreeSheetStates(dep_global_t* g) {
    for (uint32_t i = 0; i < g->sheet_count; ++i)
        FreeUseMap(g, &g->sheets[i].uses);
    if (g->sheets && g->mem.free)
        g->mem.free(g->mem.mem_ident, g->sheets);
    g->sheets = nullptr;
    g->sheet_count = 0;
    g->sheet_capacity = 0;
    g->last_sheet = 0;
}

/// Whether a formula of the list may use the cell.
bool MayBeUsed(dep_global_t* g, const xls_sheet_t* sheet, uint32_t row, uint32_t col) {
    if (g->uses_unknown)
        return true;
    const dep_sheet_state_t* state = FindState(g, sheet);
    if (!state || row > 65535 || col > 255)
        return false;
    const dep_use_block_t* block = FindUseBlock(&state->uses, row, col);
    const uint32_t r = row % kDepUseBlockRows;
    return block && ((block->bits[r / 64] >> (r % 64)) & 1);
}

/// The row of counts of a block of the map (null: it keeps none).
uint8_t* CountsOf(const dep_use_map_t& map, const dep_use_block_t* block) {
    return block->row == kDepUseNoRow ? nullptr
                                      : map.counts + size_t(block->row) * kDepUseBlockRows;
}

bool UseBit(const dep_use_block_t* block, uint32_t r) {
    return (block->bits[r / 64] >> (r % 64)) & 1;
}

/// The count of the cell r of a block.
uint8_t CountIn(const dep_use_map_t& map, const dep_use_block_t* block, uint32_t r) {
    if (const uint8_t* counts = CountsOf(map, block))
        return counts[r];
    return UseBit(block, r) ? block->uniform : 0;
}

/// One more reference on a count (an unknown count stays unknown).
uint8_t CountedOnce(uint8_t n) {
    return uint8_t(n + (n != kDepUseCountUnknown));
}

/// Gives a block that keeps no row of counts one, holding what its uniform count stood for;
/// null, and the block uncounted, without memory for it.
uint8_t* GiveCountsRow(dep_use_map_t* map, dep_use_block_t* block) {
    if (map->counts_rows == map->counts_capacity) {
        const uint32_t grown = map->counts_capacity ? map->counts_capacity * 2 : 4;
        void* more = grown > UINT32_MAX / kDepUseBlockRows
                         ? nullptr
                         : std::realloc(map->counts, size_t(grown) * kDepUseBlockRows);
        if (!more) {
            block->uncounted = true;
            return nullptr;
        }
        map->counts = static_cast<uint8_t*>(more);
        map->counts_capacity = grown;
    }
    block->row = map->counts_rows++;
    uint8_t* counts = CountsOf(*map, block);
    for (uint32_t r = 0; r < kDepUseBlockRows; ++r)
        counts[r] = UseBit(block, r) ? block->uniform : 0;
    return counts;
}

/// Counts one more reference on the cells a to z of a block (their bits in `run`), before those
/// bits are set. A block without a row stays without one while its set cells keep one count.
void CountRun(dep_use_map_t* map, dep_use_block_t* block, const uint64_t* run, uint32_t a,
              uint32_t z) {
    uint8_t* counts = CountsOf(*map, block);
    if (!counts) {
        bool allSet = true, noneSet = true, outside = false;
        for (uint32_t w = 0; w < kDepUseBlockRows / 64; ++w) {
            const uint64_t in = block->bits[w] & run[w];
            allSet &= in == run[w];
            noneSet &= in == 0;
            outside |= (block->bits[w] & ~run[w]) != 0;
        }
        if (allSet && !outside) {
            block->uniform = CountedOnce(block->uniform);
            return;
        }
        if (noneSet && (!outside || block->uniform == 1)) {
            block->uniform = 1;
            return;
        }
        counts = GiveCountsRow(map, block);
        if (!counts)
            return;
    }
    for (uint32_t i = a; i <= z; ++i)
        counts[i] = CountedOnce(counts[i]);
}

/// Once the list is built: the rows of counts that hold one count on every cell whose bit is set
/// and none elsewhere go (their blocks keep that count), and the rest move into a buffer of
/// their size.
void SettleUseCounts(dep_global_t* g) {
    for (uint32_t i = 0; i < g->sheet_count; ++i) {
        dep_use_map_t* map = &g->sheets[i].uses;
        uint32_t kept = 0;
        for (uint32_t b = 0; b < map->count; ++b) {
            dep_use_block_t* block = &map->blocks[b];
            const uint8_t* counts = CountsOf(*map, block);
            if (!counts)
                continue;
            int value = -1; // the count of the set cells, once one is seen
            bool uniform = true;
            for (uint32_t r = 0; r < kDepUseBlockRows && uniform; ++r) {
                if (!UseBit(block, r))
                    uniform = counts[r] == 0;
                else if (value < 0)
                    value = counts[r];
                else
                    uniform = counts[r] == value;
            }
            if (uniform) {
                block->uniform = uint8_t(value < 0 ? 0 : value);
                block->row = kDepUseNoRow;
            } else {
                ++kept;
            }
        }
        if (kept == map->counts_rows)
            continue;
        uint8_t* packed = nullptr;
        if (kept) {
            packed = static_cast<uint8_t*>(std::malloc(size_t(kept) * kDepUseBlockRows));
            if (!packed)
                continue; // the kept rows stay where they are
        }
        uint32_t next = 0;
        for (uint32_t b = 0; b < map->count; ++b) {
            dep_use_block_t* block = &map->blocks[b];
            if (const uint8_t* counts = CountsOf(*map, block)) {
                std::memcpy(packed + size_t(next) * kDepUseBlockRows, counts, kDepUseBlockRows);
                block->row = next++;
            }
        }
        std::free(map->counts);
        map->counts = packed;
        map->counts_rows = kept;
        map->counts_capacity = kept;
    }
}

/// How many references of the list's formulas may cover the cell (an upper bound), or -1 when
/// the map cannot say.
int32_t UseCount(dep_global_t* g, const xls_sheet_t* sheet, uint32_t row, uint32_t col) {
    if (g->uses_unknown)
        return -1;
    const dep_sheet_state_t* state = FindState(g, sheet);
    if (!state || row > 65535 || col > 255)
        return 0;
    const dep_use_block_t* block = FindUseBlock(&state->uses, row, col);
    if (!block)
        return 0;
    if (block->uncounted)
        return -1;
    const uint8_t n = CountIn(state->uses, block, row % kDepUseBlockRows);
    if (n == kDepUseCountUnknown)
        return -1;
    int32_t total = n;
    for (uint32_t i = 0; i < state->uses.big_count; ++i) {
        const dep_big_ref_t& b = state->uses.big[i];
        if (int32_t(row) >= b.first_row && int32_t(row) <= b.last_row &&
            int32_t(col) >= b.first_col && int32_t(col) <= b.last_col)
            total += int32_t(b.refs);
    }
    return total;
}

/// The large reference of a map equal to the rectangle, or null.
dep_big_ref_t* FindBig(const dep_use_map_t* map, int32_t r0, int32_t c0, int32_t r1, int32_t c1) {
    for (uint32_t i = 0; i < map->big_count; ++i) {
        dep_big_ref_t* b = &map->big[i];
        if (b->first_row == r0 && b->first_col == c0 && b->last_row == r1 && b->last_col == c1)
            return b;
    }
    return nullptr;
}

/// Counts a large reference by its rectangle; false (the caller leaves its blocks uncounted)
/// when the sheet already counts as many as it keeps, or there is no memory.
bool CountBig(dep_global_t* g, xls_sheet_t* sheet, int32_t r0, int32_t c0, int32_t r1, int32_t c1) {
    dep_sheet_state_t* state = MakeState(g, sheet);
    if (!state)
        return false;
    dep_use_map_t* map = &state->uses;
    if (dep_big_ref_t* b = FindBig(map, r0, c0, r1, c1)) {
        ++b->refs;
        return true;
    }
    if (map->big_count == kDepBigRefsMax)
        return false;
    if (!map->big) {
        map->big = static_cast<dep_big_ref_t*>(std::malloc(kDepBigRefsMax * sizeof(dep_big_ref_t)));
        if (!map->big)
            return false;
    }
    map->big[map->big_count++] = dep_big_ref_t{r0, c0, r1, c1, 1};
    return true;
}

/// A reference's cells within a sheet's bounds; false when it covers none or its sheet is none
/// or a marker.
bool UsedCells(xls_sheet_t* sheet, const cell_rect_t& rect, cell_rect_t* out) {
    *out = cell_rect_t{std::max(rect.first_row, 0), std::max(rect.first_col, 0),
                       std::min(rect.last_row, 65535), std::min(rect.last_col, 255)};
    return out->first_row <= out->last_row && out->first_col <= out->last_col && sheet &&
           !xls_sheet_is_marker(sheet);
}

/// Whether the use counts take a reference cell by cell; a larger one is counted once by its
/// rectangle, or leaves its blocks uncounted.
bool CountedByCells(const cell_rect_t& r) {
    return uint64_t(r.last_row - r.first_row + 1) * uint64_t(r.last_col - r.first_col + 1) <=
           kDepCountedRectCells;
}

/// Calls visit(row, col, a, z) for each column of each use block the rows of `r` reach, where a
/// and z are the first and last of those rows within the block; a visit answering false ends
/// the walk.
template <class Visit> void ForEachUseBlockRun(const cell_rect_t& r, Visit&& visit) {
    for (uint32_t row = uint32_t(r.first_row); row <= uint32_t(r.last_row);) {
        const uint32_t blockEnd =
            std::min(uint32_t(r.last_row), (row / kDepUseBlockRows + 1) * kDepUseBlockRows - 1);
        const uint32_t a = row % kDepUseBlockRows, z = blockEnd % kDepUseBlockRows;
        for (int32_t c = r.first_col; c <= r.last_col; ++c)
            if (!visit(row, uint32_t(c), a, z))
                return;
        row = blockEnd + 1;
    }
}

/// A visitor of the use counts: a single cell is a one-cell rectangle.
struct UseVisitor : RefVisitor {
    dep_global_t* g;
    explicit UseVisitor(dep_global_t* global) : g(global) {}
    ResultCode Cell(xls_sheet_t* sheet, int32_t row, int32_t col, bool* hit) override {
        return Rect(sheet, cell_rect_t{row, col, row, col}, hit);
    }
};

/// Marks the cells a reference covers as used and counts the reference on each of them.
struct MarkUses final : UseVisitor {
    using UseVisitor::UseVisitor;
    ResultCode Rect(xls_sheet_t* sheet, const cell_rect_t& rect, bool* hit) override {
        *hit = false;
        cell_rect_t r;
        if (!UsedCells(sheet, rect, &r))
            return kResultOk;
        const bool counted = CountedByCells(r);
        // A large one is counted once by its rectangle, while the sheet keeps few of them.
        const bool countedBig =
            !counted && CountBig(g, sheet, r.first_row, r.first_col, r.last_row, r.last_col);
        // Looked up once: the blocks made below are of this sheet, so the states stay put.
        dep_sheet_state_t* state = MakeState(g, sheet);
        if (!state) {
            g->uses_unknown = true;
            return kResultOk;
        }
        dep_use_map_t* map = &state->uses;
        // By runs of rows within a block: the run's masks are worked out once and laid on the
        // block of each column in turn.
        for (uint32_t row = uint32_t(r.first_row); row <= uint32_t(r.last_row);) {
            const uint32_t blockEnd =
                std::min(uint32_t(r.last_row), (row / kDepUseBlockRows + 1) * kDepUseBlockRows - 1);
            const uint32_t a = row % kDepUseBlockRows, z = blockEnd % kDepUseBlockRows;
            uint64_t masks[kDepUseBlockRows / 64];
            for (uint32_t w = 0; w < kDepUseBlockRows / 64; ++w) {
                uint64_t mask = 0;
                if (w >= a / 64 && w <= z / 64) {
                    mask = ~uint64_t(0);
                    if (w == a / 64)
                        mask &= ~uint64_t(0) << (a % 64);
                    if (w == z / 64 && z % 64 != 63)
                        mask &= (uint64_t(1) << (z % 64 + 1)) - 1;
                }
                masks[w] = mask;
            }
            for (int32_t c = r.first_col; c <= r.last_col; ++c) {
                dep_use_block_t* block = MakeUseBlockIn(g, map, row, uint32_t(c));
                if (!block)
                    return kResultOk;
                if (!counted)
                    block->uncounted |= !countedBig;
                else if (!block->uncounted)
                    CountRun(map, block, masks, a, z);
                for (uint32_t w = 0; w < kDepUseBlockRows / 64; ++w)
                    block->bits[w] |= masks[w];
            }
            row = blockEnd + 1;
        }
        return kResultOk;
    }
};

/// Takes a formula's references back off the use counts as it leaves the list, so that a
/// count keeps bounding the references of the formulas still in it. The bits stay (they are
/// cleared only by a rebuild); a count already at zero means the counts went wrong somewhere,
/// and its block goes uncounted.
struct UnmarkUses final : UseVisitor {
    using UseVisitor::UseVisitor;
    ResultCode Rect(xls_sheet_t* sheet, const cell_rect_t& rect, bool* hit) override {
        *hit = false;
        cell_rect_t r;
        if (!UsedCells(sheet, rect, &r))
            return kResultOk;
        dep_sheet_state_t* state = FindState(g, sheet);
        if (!state)
            return kResultOk;
        if (!CountedByCells(r)) {
            if (dep_big_ref_t* b =
                    FindBig(&state->uses, r.first_row, r.first_col, r.last_row, r.last_col);
                b && b->refs)
                --b->refs;
            return kResultOk;
        }
        ForEachUseBlockRun(r, [&](uint32_t row, uint32_t col, uint32_t a, uint32_t z) {
            const dep_use_block_t* found = FindUseBlock(&state->uses, row, col);
            if (!found || found->uncounted)
                return true;
            dep_use_block_t* block = &state->uses.blocks[found - state->uses.blocks];
            uint8_t* counts = CountsOf(state->uses, block);
            if (!counts)
                counts = GiveCountsRow(&state->uses, block);
            if (!counts)
                return true;
            for (uint32_t i = a; i <= z; ++i) {
                if (counts[i] == kDepUseCountUnknown)
                    continue;
                if (counts[i] == 0)
                    block->uncounted = true;
                else
                    --counts[i];
            }
            return true;
        });
        return kResultOk;
    }
};

/// Marks every cell a formula of the list refers to.
ResultCode NoteUses(dep_global_t* g, xls_sheet_t* sheet, const xls_cell_t* formula) {
    const xls_packed_expr_t* expr = &formula->value.formula.expr;
    if (!expr->nodes || expr->flags != 0)
        return kResultOk;
    MarkUses m(g);
    Walk w{sheet, cell_t{int32_t(formula->row), int32_t(formula->col)}, false, false, &m, {}};
    bool hit = false;
    OSTX_TRY(WalkExpr(w, expr, &hit));
    if (w.sawName)
        g->uses_unknown = true;
    return kResultOk;
}

/// Takes back what NoteUses counted for a formula leaving the list.
ResultCode ForgetUses(dep_global_t* g, xls_sheet_t* sheet, const xls_cell_t* formula) {
    const xls_packed_expr_t* expr = &formula->value.formula.expr;
    if (!expr->nodes || expr->flags != 0 || g->uses_unknown)
        return kResultOk;
    UnmarkUses m(g);
    Walk w{sheet, cell_t{int32_t(formula->row), int32_t(formula->col)}, false, false, &m, {}};
    bool hit = false;
    return WalkExpr(w, expr, &hit);
}

/// Clears the scratch set on every way out of an operation.
struct SetScope {
    dep_global_t* g;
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
    gdw_cell_pin(cell); // the handle's own pin
    auto_value_t handle(cell);
    OSTX_TRY(expr_recalc(&env, &handle));
    if (format)
        *format = env.result_format;
    return kResultOk;
}

constexpr uint32_t kPlacedTail = 0xFFFFFFFFu;

/// Whether a member of the scratch set is a parsed formula.
ResultCode AnyFormula(dep_global_t* g, bool* any) {
    *any = false;
    for (uint32_t i = 0; i < g->set.count && !*any; ++i) {
        xls_cell_t* member = nullptr;
        OSTX_TRY(Member(SetData(g)[i], &member));
        *any = IsParsedFormula(member);
        xls_cell_release(member);
    }
    return kResultOk;
}

/// The one formula of the list among the members of the scratch set, when there is exactly
/// one such and no member is a formula out of the list (*sole false otherwise).
ResultCode SoleListFormula(dep_global_t* g, bool* sole, dep_set_entry_t* out) {
    *sole = false;
    uint32_t formulas = 0;
    for (uint32_t i = 0; i < g->set.count && formulas < 2; ++i) {
        const dep_set_entry_t e = SetData(g)[i];
        xls_cell_t* member = nullptr;
        OSTX_TRY(Member(e, &member));
        if (IsParsedFormula(member)) {
            ++formulas;
            const bool inList =
                member->link.sheet || (g->tail_sheet == e.sheet && g->tail_pos == e.position);
            if (!inList)
                formulas = 2; // out of the list: let the walk decide
            *out = e;
        }
        xls_cell_release(member);
    }
    *sole = formulas == 1;
    return kResultOk;
}

} // namespace

// ---- Globals ----

void dep_init_globals(const xls_pool* pool, dep_global_t* global) {
    std::memset(global, 0, sizeof *global);
    global->set.element_size = sizeof(dep_set_entry_t);
    global->set.step = kDepSetStep;
    if (pool)
        global->mem = pool->mem;
}

void dep_destroy_globals(dep_global_t* global) {
    if (!global)
        return;
    SetClear(global);
    std::free(global->set.data);
    global->set.data = nullptr;
    global->set.capacity = 0;
    FreeSheetStates(global);
    DropPrevIndex(global);
}

// ---- Operations ----

namespace {

/// Links a cell to the first formula that refers to it, from the list position (s, pos) on
/// (the formulas before it are known not to).
ResultCode LinkFirstParentFrom(dep_global_t* g, xls_sheet_t* sheet, xls_cell_t* cell,
                               xls_sheet_t* s, uint32_t pos) {
    SetLink(g, cell, nullptr, 0);
    // A cell no formula of the list counts among its references has no first parent: a walk
    // would go to the end of the list for nothing.
    if (!MayBeUsed(g, sheet, cell->row, cell->col) || UseCount(g, sheet, cell->row, cell->col) == 0)
        return kResultOk;
    while (s) {
        xls_cell_t* f = nullptr;
        OSTX_TRY(Access(s, pos, &f));
        bool hit = false;
        const ResultCode rc = RefersToCell(s, f->row, f->col, &f->value.formula.expr, sheet,
                                           cell->row, cell->col, false, &hit);
        xls_sheet_t* nextSheet = f->link.sheet;
        const uint32_t nextPos = f->link.position;
        xls_cell_release(f);
        OSTX_TRY(rc);
        if (hit) {
            SetLink(g, cell, s, pos);
            return kResultOk;
        }
        s = nextSheet;
        pos = nextPos;
    }
    return kResultOk;
}

/// The formulas of a plain cell's row that refer to it, when they hold every reference the
/// use counts promise for it and none of them refers to a formula (their columns in *cols;
/// left empty when that cannot be shown).
ResultCode RowReferrers(xls_file* wb, dep_global_t* g, xls_sheet_t* sheet, const xls_cell_t* cell,
                        std::vector<uint32_t>* cols) {
    cols->clear();
    if (g->uses_unknown || IsParsedFormula(cell))
        return kResultOk;
    const int32_t promised = UseCount(g, sheet, cell->row, cell->col);
    if (promised <= 0)
        return kResultOk;
    // A formula left out of the list (on a cycle) would be found without being in it.
    uint32_t unsupported = 0;
    (void)xls_unsupported_cells(wb, &unsupported);
    if (unsupported)
        return kResultOk;
    gdw_cell_cache_t* cache = xls_sheet_cell_info_array(sheet);
    if (!cache)
        return kResultOk;
    SetClear(g);
    OSTX_TRY(SetAdd(g, sheet, cell));
    const uint32_t n = gdw_cell_cache_count(cache);
    ResultCode rc = kResultOk;
    int64_t met = 0;
    for (uint32_t pos = gdw_cell_cache_find_pos(cache, 0, cell->row, &rc); pos < n; ++pos) {
        OSTX_TRY(rc);
        uint32_t r = 0, c = 0;
        if (!gdw_cell_cache_key_at(cache, pos, &c, &r) || r != cell->row)
            break;
        if (c == cell->col)
            continue;
        xls_cell_t* f = nullptr;
        OSTX_TRY(Access(sheet, pos, &f));
        SetCount count(g);
        bool hit = false;
        if (IsParsedFormula(f))
            rc = WalkFormula(&count, sheet, f->row, f->col, &f->value.formula.expr, false, false,
                             &hit);
        xls_cell_release(f);
        OSTX_TRY(rc);
        if (count.pairs) {
            met += int64_t(count.pairs);
            cols->push_back(c);
        }
    }
    SetClear(g);
    if (met != promised) {
        cols->clear();
        return kResultOk;
    }
    for (const uint32_t col : *cols) {
        xls_cell_t* f = nullptr;
        OSTX_TRY(xls_cell_fetch(sheet, int32_t(col), int32_t(cell->row), &f));
        Collect collect(g);
        collect.limit = kDepMoveCells;
        bool hit = false;
        rc = f ? WalkFormula(&collect, sheet, f->row, f->col, &f->value.formula.expr, false, false,
                             &hit)
               : kErrFailed;
        xls_cell_release(f);
        bool formula = false;
        if (rc == kResultOk)
            rc = AnyFormula(g, &formula);
        SetClear(g);
        OSTX_TRY(rc);
        if (formula || collect.overflow) {
            cols->clear();
            return kResultOk;
        }
    }
    return kResultOk;
}

/// Moves a formula that refers to no formula to the head of the list and makes it the first
/// parent of its plain precedents. *moved is false when its predecessor cannot be found
/// without a walk even with the index made again.
ResultCode MoveToHead(dep_global_t* g, xls_sheet_t* sheet, uint32_t row, uint32_t col,
                      bool* moved) {
    *moved = false;
    gdw_cell_cache_t* cache = xls_sheet_cell_info_array(sheet);
    ResultCode rc = kResultOk;
    const uint32_t pos = gdw_cell_cache_find_pos(cache, col, row, &rc);
    OSTX_TRY(rc);
    xls_cell_t* f = nullptr;
    OSTX_TRY(Access(sheet, pos, &f));
    auto_value_t hold;
    hold.adopt(f);
    if (!IsParsedFormula(f) || f->row != row || f->col != col)
        return kResultOk;
    bool found = false;
    xls_sheet_t* prevSheet = nullptr;
    uint32_t prevPos = 0;
    OSTX_TRY(FindPrev(g, sheet, f, pos, &found, &prevSheet, &prevPos));
    if (!found) {
        OSTX_TRY(BuildPrevIndex(g));
        OSTX_TRY(FindPrev(g, sheet, f, pos, &found, &prevSheet, &prevPos));
        if (!found)
            return kResultOk;
    }
    if (prevSheet) {
        xls_cell_t* prev = nullptr;
        OSTX_TRY(Access(prevSheet, prevPos, &prev));
        SetNext(g, prevSheet, prev, f->link.sheet, f->link.position);
        xls_cell_release(prev);
        if (g->tail_sheet == sheet && g->tail_pos == pos) {
            g->tail_sheet = prevSheet;
            g->tail_pos = prevPos;
        }
        SetNext(g, sheet, f, g->head_sheet, g->head_pos);
        g->head_sheet = sheet;
        g->head_pos = pos;
        g->hint_sheet = nullptr;
    }
    // First of the list now: the first parent of everything plain it refers to.
    SetClear(g);
    Collect collect(g);
    collect.limit = kDepMoveCells;
    bool hit = false;
    rc = WalkFormula(&collect, sheet, f->row, f->col, &f->value.formula.expr, false, false, &hit);
    for (uint32_t i = 0; rc == kResultOk && i < g->set.count; ++i) {
        const dep_set_entry_t e = SetData(g)[i];
        xls_cell_t* member = nullptr;
        rc = Member(e, &member);
        if (member && !IsParsedFormula(member))
            SetLink(g, member, sheet, pos);
        xls_cell_release(member);
    }
    SetClear(g);
    OSTX_TRY(rc);
    *moved = true;
    return kResultOk;
}

} // namespace

ResultCode dep_link_cell_to_first_parent_expr(xls_file* wb, xls_sheet_t* sheet, xls_cell_t* cell) {
    dep_global_t* g = xls_dep_global(wb);
    if (!g || !cell)
        return kErrMissingObject;
    // Formulas typed before the cell, in any order, stand anywhere in the list: the search for
    // its first parent, and its recalculation after, would walk most of it. Those of its own
    // row that hold every reference to it move to the head instead.
    SetScope scope(g);
    std::vector<uint32_t> cols;
    OSTX_TRY(RowReferrers(wb, g, sheet, cell, &cols));
    bool moved = !cols.empty();
    for (size_t i = 0; moved && i < cols.size(); ++i)
        OSTX_TRY(MoveToHead(g, sheet, cell->row, cols[i], &moved));
    if (moved) {
        SetLink(g, cell, g->head_sheet, g->head_pos);
        return kResultOk;
    }
    return LinkFirstParentFrom(g, sheet, cell, g->head_sheet, g->head_pos);
}

ResultCode dep_insert_expression_into_list(xls_file* wb, xls_sheet_t* sheet, xls_cell_t* cell,
                                           uint32_t pos) {
    dep_global_t* g = xls_dep_global(wb);
    if (!g || !cell)
        return kErrMissingObject;
    SetScope scope(g);
    // Asked before the formula's own references are marked (ROW(A1) in A1 marks A1).
    const bool used = MayBeUsed(g, sheet, cell->row, cell->col);
    OSTX_TRY(NoteUses(g, sheet, cell));
    OSTX_TRY(CollectPrecedents(g, sheet, cell));
    bool formulaPrecedent = false;
    OSTX_TRY(AnyFormula(g, &formulaPrecedent));
    // The formula goes after the last formula of the list that is a precedent. When no formula
    // of the list uses it, the end of the list will do as well, and costs no walk (a chain
    // typed cell by cell); nor does a formula that refers to one formula alone (a chain typed
    // in any order).
    xls_sheet_t* afterSheet = nullptr;
    uint32_t afterPos = 0;
    const bool atTail = formulaPrecedent && !used && g->tail_sheet;
    bool sole = false;
    dep_set_entry_t soleEntry{};
    if (formulaPrecedent && !atTail)
        OSTX_TRY(SoleListFormula(g, &sole, &soleEntry));
    if (atTail) {
        afterSheet = g->tail_sheet;
        afterPos = g->tail_pos;
    } else if (sole) {
        afterSheet = soleEntry.sheet;
        afterPos = soleEntry.position;
    } else if (formulaPrecedent) {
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
        SetNext(g, sheet, cell, before->link.sheet, before->link.position);
        SetNext(g, afterSheet, before, sheet, pos);
        xls_cell_release(before);
        if (afterSheet == g->tail_sheet && afterPos == g->tail_pos) {
            g->tail_sheet = sheet;
            g->tail_pos = pos;
        }
    } else {
        if (!g->head_sheet) {
            g->tail_sheet = sheet;
            g->tail_pos = pos;
        }
        SetNext(g, sheet, cell, g->head_sheet, g->head_pos);
        g->head_sheet = sheet;
        g->head_pos = pos;
    }
    // Plain precedents may now have this formula as their first parent. At the head it is
    // the first formula that refers to each of them, and so it is for a cell no formula used
    // before (no link); at the end of the list a linked cell keeps its earlier first parent.
    // Only in between is a walk needed.
    const bool atHead = !afterSheet;
    for (uint32_t i = 0; i < g->set.count; ++i) {
        const dep_set_entry_t e = SetData(g)[i];
        xls_cell_t* member = nullptr;
        OSTX_TRY(Member(e, &member));
        ResultCode rc = kResultOk;
        if (member && !IsParsedFormula(member)) {
            if (atHead || !member->link.sheet)
                SetLink(g, member, sheet, pos);
            else if (!atTail)
                rc = LinkFirstParentFrom(g, e.sheet, member, g->head_sheet, g->head_pos);
        }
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
    bool found = false;
    OSTX_TRY(FindPrev(g, sheet, cell, target, &found, &prevSheet, &prevPos));
    // Only the formula before it in the list links to it. Two walks look for it in step: one
    // from the head, one on from the predecessor the last removal found (the hint), so that
    // formulas removed in list order, with others between them or not, find theirs by a walk
    // over the gap rather than over the list before them; a formula standing before the hint
    // costs at most twice the walk from the head. A formula with a link is in the list, so
    // the walk from the hint follows the list's rest.
    struct Cursor {
        xls_sheet_t* prevSheet = nullptr;
        uint32_t prevPos = 0;
        xls_sheet_t* s = nullptr;
        uint32_t p = 0;
    };
    Cursor fromHead{nullptr, 0, g->head_sheet, g->head_pos};
    Cursor fromHint;
    if (g->hint_sheet) {
        xls_cell_t* h = nullptr;
        if (Access(g->hint_sheet, g->hint_pos, &h) == kResultOk && h) {
            if (IsParsedFormula(h) && h->link.sheet)
                fromHint = Cursor{g->hint_sheet, g->hint_pos, h->link.sheet, h->link.position};
            xls_cell_release(h);
        }
    }
    // Whether the cursor stands on the formula; else it moves on (to null at the list's end).
    const auto step = [&](Cursor* c, bool* at) -> ResultCode {
        *at = c->s == sheet && c->p == target;
        if (*at || !c->s)
            return kResultOk;
        xls_cell_t* f = nullptr;
        OSTX_TRY(Access(c->s, c->p, &f));
        c->prevSheet = c->s;
        c->prevPos = c->p;
        c->s = f->link.sheet;
        c->p = f->link.position;
        xls_cell_release(f);
        return kResultOk;
    };
    uint32_t steps = 0;
    while (!found && (fromHead.s || fromHint.s)) {
        for (Cursor* c : {&fromHint, &fromHead}) {
            if (!c->s)
                continue;
            ++steps;
            OSTX_TRY(step(c, &found));
            if (found) {
                prevSheet = c->prevSheet;
                prevPos = c->prevPos;
                break;
            }
        }
    }
    if (!found) {
        uint32_t unsupported = 0;
        (void)xls_unsupported_cells(wb, &unsupported);
        return unsupported ? kErrCircularReference : kErrFailed;
    }
    if (prevSheet) {
        xls_cell_t* prev = nullptr;
        OSTX_TRY(Access(prevSheet, prevPos, &prev));
        SetNext(g, prevSheet, prev, cell->link.sheet, cell->link.position);
        xls_cell_release(prev);
    } else {
        g->head_sheet = cell->link.sheet;
        g->head_pos = cell->link.position;
    }
    if (g->tail_sheet == sheet && g->tail_pos == target) {
        g->tail_sheet = prevSheet;
        g->tail_pos = prevPos;
    }
    g->hint_sheet = prevSheet;
    g->hint_pos = prevPos;
    // The cells it was the first parent of have none before it: their search starts after it.
    xls_sheet_t* const nextSheet = cell->link.sheet;
    const uint32_t nextPos = cell->link.position;
    SetLink(g, cell, nullptr, 0);
    // A removal that had to walk far makes the index, so that the next ones, in any order,
    // find their predecessors without a walk.
    if (steps > kDepPrevIndexWalk && !g->prev)
        OSTX_TRY(BuildPrevIndex(g));
    OSTX_TRY(ForgetUses(g, sheet, cell));
    // Every plain cell whose first parent it was finds its new one. The formula refers to each
    // of them, so its precedents are the cells to look at; only when a name stands between
    // (whose target may have moved since) is every cell looked at.
    SetScope scope(g);
    bool sawName = false;
    OSTX_TRY(CollectPrecedents(g, sheet, cell, &sawName));
    if (!sawName) {
        for (uint32_t i = 0; i < g->set.count; ++i) {
            const dep_set_entry_t e = SetData(g)[i];
            xls_cell_t* member = nullptr;
            OSTX_TRY(Member(e, &member));
            ResultCode rc = kResultOk;
            if (member && !IsParsedFormula(member) && member->link.sheet == sheet &&
                member->link.position == target)
                rc = LinkFirstParentFrom(g, e.sheet, member, nextSheet, nextPos);
            xls_cell_release(member);
            OSTX_TRY(rc);
        }
        return kResultOk;
    }
    SetClear(g);
    return ForEachCell(wb, [&](xls_sheet_t* cs, uint32_t, xls_cell_t* c) -> ResultCode {
        if (IsParsedFormula(c) || c->link.sheet != sheet || c->link.position != target)
            return kResultOk;
        return LinkFirstParentFrom(g, cs, c, nextSheet, nextPos);
    });
}

ResultCode dep_list_formulas_in(xls_file* wb, const xls_sheet_t* sheet, const cell_rect_t& rect,
                                size_t wanted, std::vector<cell_t>* out) {
    dep_global_t* g = xls_dep_global(wb);
    if (!g || !out)
        return kErrMissingObject;
    out->clear();
    xls_sheet_t* s = g->head_sheet;
    uint32_t p = g->head_pos;
    while (s && out->size() < wanted) {
        xls_cell_t* f = nullptr;
        OSTX_TRY(Access(s, p, &f));
        if (s == sheet && int64_t(f->row) >= rect.first_row && int64_t(f->row) <= rect.last_row &&
            int64_t(f->col) >= rect.first_col && int64_t(f->col) <= rect.last_col)
            out->push_back(cell_t{int32_t(f->row), int32_t(f->col)});
        xls_sheet_t* ns = f->link.sheet;
        const uint32_t np = f->link.position;
        xls_cell_release(f);
        s = ns;
        p = np;
    }
    return kResultOk;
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
    if (IsParsedFormula(cell))
        OSTX_TRY(Recalc(sheet, cell, locale, format));
    // A formula's link is the next formula of the list, not a user: with no formula using
    // the cell there is nothing to walk.
    if (!cell->link.sheet || (IsParsedFormula(cell) && !MayBeUsed(g, sheet, cell->row, cell->col)))
        return kResultOk;
    OSTX_TRY(SetAdd(g, sheet, cell));
    // Every reference to a member of the set lies ahead of the walk: a plain cell's users from
    // its first parent on, a formula's after it. The walk counts the references it meets
    // against what the use counts promise and ends when none is left to meet, so a change costs
    // what its dependents cost rather than the rest of the list. A large set, or a cell the
    // counts cannot speak for, walks to the end.
    int64_t pending = 0;
    bool counting = true;
    const auto expect = [&](const xls_sheet_t* s, uint32_t row, uint32_t col) {
        const int32_t n =
            counting && g->set.count <= kDepCountedSetMax ? UseCount(g, s, row, col) : -1;
        counting = n >= 0;
        pending += counting ? n : 0;
    };
    expect(sheet, cell->row, cell->col);
    xls_sheet_t* s = cell->link.sheet;
    uint32_t p = cell->link.position;
    while (s && !(counting && pending == 0)) {
        xls_cell_t* f = nullptr;
        OSTX_TRY(Access(s, p, &f));
        bool hit = false;
        ResultCode rc = kResultOk;
        if (!IsParsedFormula(f)) {
            rc = kErrFailed;
        } else if (counting) {
            SetCount count(g);
            rc = WalkFormula(&count, s, f->row, f->col, &f->value.formula.expr, false, false, &hit);
            pending -= int64_t(count.pairs);
            // More met than promised: the counts are wrong somewhere, and only the whole walk
            // is safe.
            counting = pending >= 0;
        } else {
            rc = RefersToSet(g, s, f, false, &hit);
        }
        if (rc == kResultOk && hit) {
            rc = SetAdd(g, s, f);
            if (rc == kResultOk) {
                expect(s, f->row, f->col);
                rc = Recalc(s, f, locale, nullptr);
            }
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

namespace {

/// Recalculates the formulas of the list from (s, p) to its end, in list order.
ResultCode RecalcListFrom(xls_sheet_t* s, uint32_t p, const xls_locale* locale) {
    // Results change, cells do not: each sheet's used area is read once.
    xls_used_rect_memo usedMemo;
    while (s) {
        xls_cell_t* f = nullptr;
        OSTX_TRY(Access(s, p, &f));
        ResultCode rc = kErrFailed;
        if (IsParsedFormula(f)) {
            // Another workbook's cells read as #REF! here: the kept result is the better answer
            // until an input changes (dep_recalc computes the formula then).
            bool other = false, deleted = false;
            expr_other_workbook_refs(&f->value.formula.expr, &other, &deleted);
            rc = other && !deleted ? kResultOk : Recalc(s, f, locale, nullptr);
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

} // namespace

ResultCode dep_recalc_all_expressions(xls_file* wb, const xls_locale* locale) {
    dep_global_t* g = xls_dep_global(wb);
    if (!g)
        return kErrMissingObject;
    return RecalcListFrom(g->head_sheet, g->head_pos, locale);
}

namespace {

/// Whether a formula of the list that refers to the cell (G) stands at or before P, and where
/// the first such stands. Two walks go in step: one from the head, which meets the first G or
/// P; one on from P, which counts the references to the cell it meets against the number the
/// use counts promise: once every one is met after P, none stands before it. A formula whose
/// users stand soon after P (a chain's next link) then costs no walk of the list before P.
ResultCode FirstUserBefore(dep_global_t* g, const xls_sheet_t* sheet, uint32_t row, uint32_t col,
                           xls_sheet_t* pSheet, uint32_t pPos, bool* before, xls_sheet_t** s,
                           uint32_t* p) {
    *before = false;
    const int32_t promised = UseCount(g, sheet, row, col);
    int64_t pending = promised;
    bool counting = promised >= 0;
    if (counting && pending == 0)
        return kResultOk;
    xls_sheet_t* fs = nullptr;
    uint32_t fp = 0;
    if (counting) {
        xls_cell_t* pCell = nullptr;
        OSTX_TRY(Access(pSheet, pPos, &pCell));
        fs = pCell->link.sheet;
        fp = pCell->link.position;
        xls_cell_release(pCell);
        SetClear(g);
        OSTX_TRY(SetAdd(g, const_cast<xls_sheet_t*>(sheet), row, col, UINT32_MAX));
    }
    while (*s) {
        xls_cell_t* f = nullptr;
        OSTX_TRY(Access(*s, *p, &f));
        bool refers = false;
        ResultCode rc = IsParsedFormula(f)
                            ? RefersToCell(*s, f->row, f->col, &f->value.formula.expr, sheet, row,
                                           col, true, &refers)
                            : kErrFailed;
        const bool isP = *s == pSheet && *p == pPos;
        xls_sheet_t* ns = f->link.sheet;
        const uint32_t np = f->link.position;
        xls_cell_release(f);
        OSTX_TRY(rc);
        if (refers) {
            *before = true;
            break;
        }
        if (isP)
            break;
        *s = ns;
        *p = np;
        if (!counting)
            continue;
        if (!fs) {
            counting = false; // the end, with references still unmet: one stands before P
            continue;
        }
        xls_cell_t* h = nullptr;
        OSTX_TRY(Access(fs, fp, &h));
        SetCount count(g);
        bool hit = false;
        rc = IsParsedFormula(h) ? WalkFormula(&count, fs, h->row, h->col, &h->value.formula.expr,
                                              false, false, &hit)
                                : kErrFailed;
        fs = h->link.sheet;
        fp = h->link.position;
        xls_cell_release(h);
        OSTX_TRY(rc);
        pending -= int64_t(count.pairs);
        counting = pending >= 0;
        if (counting && pending == 0)
            break;
    }
    SetClear(g);
    return kResultOk;
}

} // namespace

ResultCode dep_check_for_circle(xls_file* wb, xls_apos_sheet where, const xls_value_t* value,
                                bool* circular, bool* outOfOrder) {
    *circular = false;
    *outOfOrder = false;
    dep_global_t* g = xls_dep_global(wb);
    if (!g || !value)
        return kErrMissingObject;
    if (value->kind != XLS_VALUE_FORMULA || value->formula.expr.flags != 0)
        return kResultOk;
    SetScope scope(g);
    const xls_packed_expr_t* expr = &value->formula.expr;
    xls_sheet_t* sheet = where.sheet;
    const uint32_t row = where.pos.row, col = where.pos.col;
    bool hit = false;
    OSTX_TRY(RefersToCell(sheet, row, col, expr, sheet, row, col, true, &hit));
    if (hit) {
        *circular = true;
        return kResultOk;
    }
    // Three cases close no cycle and need no walk: a cell that no formula may use, a new
    // formula that uses no formula, and a plain cell that no formula uses (its first-parent
    // link is empty).
    if (!MayBeUsed(g, sheet, row, col))
        return kResultOk;
    bool sole = false;
    dep_set_entry_t soleEntry{};
    {
        xls_cell_t* current = nullptr;
        gdw_cell_cache_t* cache = xls_sheet_cell_info_array(sheet);
        ResultCode rc = kResultOk;
        if (cache)
            current = gdw_cell_cache_find_cell(cache, col, row, &rc);
        OSTX_TRY(rc);
        const bool unused = current && !IsParsedFormula(current) && !current->link.sheet;
        xls_cell_release(current);
        if (unused)
            return kResultOk;
        Collect c(g);
        OSTX_TRY(WalkFormula(&c, sheet, row, col, expr, false, false, &hit));
        bool usesFormula = false;
        OSTX_TRY(AnyFormula(g, &usesFormula));
        if (usesFormula)
            OSTX_TRY(SoleListFormula(g, &sole, &soleEntry));
        SetClear(g);
        if (!usesFormula)
            return kResultOk;
    }
    // P: the last formula of the list that the new formula refers to; when it refers to one
    // formula alone, that one (a reference met only inside ROW() and the like does not count).
    xls_sheet_t* pSheet = nullptr;
    uint32_t pPos = 0;
    if (sole) {
        bool refers = false;
        OSTX_TRY(RefersToCell(sheet, row, col, expr, soleEntry.sheet, soleEntry.row, soleEntry.col,
                              true, &refers));
        if (!refers)
            return kResultOk;
        pSheet = soleEntry.sheet;
        pPos = soleEntry.position;
    } else {
        xls_sheet_t* s = g->head_sheet;
        uint32_t p = g->head_pos;
        while (s) {
            xls_cell_t* f = nullptr;
            OSTX_TRY(Access(s, p, &f));
            bool refers = false;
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
    if (!pSheet)
        return kResultOk;
    xls_sheet_t* s = g->head_sheet;
    uint32_t p = g->head_pos;
    bool before = false;
    OSTX_TRY(FirstUserBefore(g, sheet, row, col, pSheet, pPos, &before, &s, &p));
    if (!before)
        return kResultOk;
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
            xls_sheet_t* hs = ns;
            uint32_t hp = np;
            bool reachedP = false;
            while (hs && !reachedP) {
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
    g->hint_sheet = nullptr;
    if (g->head_sheet == sheet && g->head_pos >= first && g->head_pos != kPlacedTail)
        g->head_pos = uint32_t(int64_t(g->head_pos) + delta);
    if (g->tail_sheet == sheet && g->tail_pos >= first)
        g->tail_pos = uint32_t(int64_t(g->tail_pos) + delta);
    // Links name formulas of the list only: a sheet whose named positions all lie below the
    // first moved one has nothing to shift, and a new cell written there costs no walk.
    dep_sheet_state_t* bound = g->bounds_full ? nullptr : FindState(g, sheet);
    if (!g->bounds_full && (!bound || bound->end <= first))
        return kResultOk;
    if (bound && delta > 0)
        bound->end =
            bound->end > UINT32_MAX - uint32_t(delta) ? UINT32_MAX : bound->end + uint32_t(delta);
    return ForEachCell(wb, [&](xls_sheet_t*, uint32_t, xls_cell_t* c) -> ResultCode {
        if (c->link.sheet == sheet && c->link.position >= first)
            SetLink(g, c, sheet, uint32_t(int64_t(c->link.position) + delta));
        return kResultOk;
    });
}

ResultCode dep_cell_inserted(xls_file* wb, xls_sheet_t* sheet, uint32_t pos) {
    dep_global_t* g = xls_dep_global(wb);
    if (!g)
        return kErrMissingObject;
    if (g->unkeyed_links)
        return dep_shift_indices(wb, sheet, pos, 1);
    if (g->head_sheet == sheet && g->head_pos >= pos && g->head_pos != kPlacedTail)
        ++g->head_pos;
    if (g->tail_sheet == sheet && g->tail_pos >= pos)
        ++g->tail_pos;
    dep_sheet_state_t* bound = g->bounds_full ? nullptr : FindState(g, sheet);
    if (bound && bound->end > pos && bound->end != UINT32_MAX)
        ++bound->end;
    return kResultOk;
}

namespace {

/// A formula of a sheet being deleted, taken out of the list: its store position and the
/// formula that followed it then.
struct SplicedFormula {
    uint32_t pos;
    xls_sheet_t* nextSheet;
    uint32_t nextPos;
};

uint32_t SplicedPos(const SplicedFormula& f) {
    return f.pos;
}
uint32_t SplicedPos(uint32_t pos) {
    return pos;
}

/// A plain cell of another sheet whose first parent lay on the sheet being deleted, and where
/// the search for its new one may start.
struct Orphan {
    xls_sheet_t* startSheet;
    uint32_t startPos;
    dep_set_entry_t cell;
    bool linked;
};

/// Takes the sheet's formulas out of the list, each found through the index of predecessors
/// (made by one walk when there is none), in store order. *complete is false when one could
/// not be found that way: the caller then walks the list for the rest.
ResultCode SpliceSheetByIndex(dep_global_t* g, xls_sheet_t* sheet, std::vector<SplicedFormula>* out,
                              bool* complete) {
    *complete = false;
    gdw_cell_cache_t* cache = xls_sheet_cell_info_array(sheet);
    const uint32_t n = cache ? gdw_cell_cache_count(cache) : 0;
    bool rebuilt = false;
    for (uint32_t pos = 0; pos < n; ++pos) {
        xls_cell_t* c = nullptr;
        OSTX_TRY(Access(sheet, pos, &c));
        auto_value_t hold;
        hold.adopt(c);
        const bool isTail = g->tail_sheet == sheet && g->tail_pos == pos;
        // Without a link a formula is the end of the list or out of it (a formula on a cycle,
        // or one that refers to itself and keeps an end mark): only the index, believed after
        // its check, tells an end the globals do not name.
        const bool endMark = !c->link.sheet && c->link.position == kPlacedTail && !isTail;
        if (!IsParsedFormula(c) || (!c->link.sheet && !isTail && !endMark))
            continue;
        bool found = false;
        xls_sheet_t* prevSheet = nullptr;
        uint32_t prevPos = 0;
        OSTX_TRY(FindPrev(g, sheet, c, pos, &found, &prevSheet, &prevPos));
        if (!found && endMark)
            continue;
        if (!found && !rebuilt) {
            rebuilt = true;
            OSTX_TRY(BuildPrevIndex(g));
            OSTX_TRY(FindPrev(g, sheet, c, pos, &found, &prevSheet, &prevPos));
        }
        if (!found)
            return kResultOk;
        xls_sheet_t* const nextSheet = c->link.sheet;
        const uint32_t nextPos = c->link.position;
        if (prevSheet) {
            xls_cell_t* prev = nullptr;
            OSTX_TRY(Access(prevSheet, prevPos, &prev));
            SetNext(g, prevSheet, prev, nextSheet, nextPos);
            xls_cell_release(prev);
        } else {
            g->head_sheet = nextSheet;
            g->head_pos = nextPos;
        }
        if (isTail) {
            g->tail_sheet = prevSheet;
            g->tail_pos = prevPos;
        }
        SetLink(g, c, nullptr, 0);
        out->push_back(SplicedFormula{pos, nextSheet, nextPos});
    }
    *complete = true;
    return kResultOk;
}

/// Takes the sheet's formulas out of the list by one walk of it.
ResultCode SpliceSheetByWalk(dep_global_t* g, xls_sheet_t* sheet) {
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
                    xls_cell_release(f);
                    return rc;
                }
                SetNext(g, prevSheet, prev, ns, np);
                xls_cell_release(prev);
            } else {
                g->head_sheet = ns;
                g->head_pos = np;
            }
            SetLink(g, f, nullptr, 0);
        } else {
            prevSheet = s;
            prevPos = p;
        }
        xls_cell_release(f);
        s = ns;
        p = np;
    }
    g->tail_sheet = prevSheet;
    g->tail_pos = prevPos;
    return kResultOk;
}

/// Where the list went on after the taken-out formula at pos of the deleted sheet: the first
/// formula after it that stays (null sheet: the end; *known false when pos was not taken out
/// here). Chains of taken-out formulas are shortened as they are followed.
void NextKept(std::vector<SplicedFormula>* spliced, const xls_sheet_t* sheet, uint32_t pos,
              bool* known, xls_sheet_t** outSheet, uint32_t* outPos) {
    const auto find = [&](uint32_t at) -> SplicedFormula* {
        auto it = std::lower_bound(spliced->begin(), spliced->end(), at,
                                   [](const SplicedFormula& f, uint32_t k) { return f.pos < k; });
        return it != spliced->end() && it->pos == at ? &*it : nullptr;
    };
    SplicedFormula* first = find(pos);
    *known = first != nullptr;
    if (!first)
        return;
    SplicedFormula* at = first;
    while (at->nextSheet == sheet) {
        SplicedFormula* next = find(at->nextPos);
        if (!next)
            break;
        at = next;
    }
    for (SplicedFormula* f = first; f != at;) {
        SplicedFormula* next = find(f->nextPos);
        f->nextSheet = at->nextSheet;
        f->nextPos = at->nextPos;
        f = next;
    }
    // A chain that ends on this sheet (a formula not taken out here) tells nothing.
    *known = at->nextSheet != sheet;
    *outSheet = at->nextSheet;
    *outPos = at->nextPos;
}

/// Links a plain cell among orphans to the formula being looked at, when that formula refers
/// to it and it has no first parent yet.
struct AdoptOrphans final : RefVisitor {
    dep_global_t* g;
    Orphan* first;
    Orphan* last;
    xls_sheet_t* formulaSheet = nullptr;
    uint32_t formulaPos = 0;
    uint32_t waiting;
    ResultCode Adopt(Orphan* o) {
        if (o->linked)
            return kResultOk;
        xls_cell_t* c = nullptr;
        OSTX_TRY(Member(o->cell, &c));
        if (c)
            SetLink(g, c, formulaSheet, formulaPos);
        xls_cell_release(c);
        o->linked = true;
        --waiting;
        return kResultOk;
    }
    Orphan* LowerBound(const xls_sheet_t* sheet, uint32_t row, uint32_t col) {
        return std::lower_bound(first, last, 0, [&](const Orphan& o, int) {
            return CompareKey(o.cell.sheet, o.cell.row, o.cell.col, sheet, row, col) < 0;
        });
    }
    ResultCode Cell(xls_sheet_t* sheet, int32_t row, int32_t col, bool* hit) override {
        *hit = false;
        if (row < 0 || col < 0)
            return kResultOk;
        Orphan* o = LowerBound(sheet, uint32_t(row), uint32_t(col));
        if (o != last && o->cell.sheet == sheet && o->cell.row == uint32_t(row) &&
            o->cell.col == uint32_t(col))
            return Adopt(o);
        return kResultOk;
    }
    ResultCode Rect(xls_sheet_t* sheet, const cell_rect_t& r, bool* hit) override {
        *hit = false;
        if (r.first_row > r.last_row || r.first_col > r.last_col || r.last_row < 0)
            return kResultOk;
        for (Orphan* o = LowerBound(sheet, uint32_t(std::max(r.first_row, 0)), 0); o != last; ++o) {
            if (o->cell.sheet != sheet || int64_t(o->cell.row) > r.last_row)
                break;
            if (int64_t(o->cell.col) >= r.first_col && int64_t(o->cell.col) <= r.last_col)
                OSTX_TRY(Adopt(o));
        }
        return kResultOk;
    }
};

/// Finds the new first parents of orphans that share a starting point, [first, last) sorted
/// by cell: one walk from the start that ends once each has one (a cell whose first parent
/// lay on the deleted sheet has none before it, so the first formula after that one that
/// refers to it is its first parent).
ResultCode AdoptFrom(dep_global_t* g, Orphan* first, Orphan* last) {
    AdoptOrphans v;
    v.g = g;
    v.first = first;
    v.last = last;
    v.waiting = uint32_t(last - first);
    xls_sheet_t* s = first->startSheet;
    uint32_t p = first->startPos;
    while (s && v.waiting) {
        xls_cell_t* f = nullptr;
        OSTX_TRY(Access(s, p, &f));
        v.formulaSheet = s;
        v.formulaPos = p;
        bool hit = false;
        const ResultCode rc =
            WalkFormula(&v, s, f->row, f->col, &f->value.formula.expr, false, false, &hit);
        xls_sheet_t* ns = f->link.sheet;
        const uint32_t np = f->link.position;
        xls_cell_release(f);
        OSTX_TRY(rc);
        s = ns;
        p = np;
    }
    return kResultOk;
}

} // namespace

ResultCode dep_delete_sheet(xls_file* wb, xls_sheet_t* sheet) {
    dep_global_t* g = xls_dep_global(wb);
    if (!g)
        return kErrMissingObject;
    g->hint_sheet = nullptr;
    SetScope scope(g);
    // Splice the sheet's formulas out of the list, each through its predecessor, so that the
    // work follows the sheet rather than the list; the formula that followed each is kept, for
    // the cells whose first parent it was.
    std::vector<SplicedFormula> spliced;
    bool complete = false;
    OSTX_TRY(SpliceSheetByIndex(g, sheet, &spliced, &complete));
    if (!complete)
        OSTX_TRY(SpliceSheetByWalk(g, sheet));
    // A cell of another sheet whose first parent lay on this one is a precedent of a formula of
    // this sheet: the sheet's own cells are walked, not the workbook's (unless a name stands
    // between). The formulas' references leave the use counts first, so that a cell no formula
    // uses any more is seen to need no first parent.
    bool sawName = false;
    gdw_cell_cache_t* cache = xls_sheet_cell_info_array(sheet);
    const uint32_t n = cache ? gdw_cell_cache_count(cache) : 0;
    for (uint32_t pos = 0; pos < n; ++pos) {
        xls_cell_t* c = nullptr;
        OSTX_TRY(Access(sheet, pos, &c));
        ResultCode rc = kResultOk;
        if (IsParsedFormula(c)) {
            // Only what entered the use counts leaves them: a formula out of the list (on a
            // cycle) was never counted, and taking it off would undercount its cells.
            const bool counted =
                complete && std::binary_search(spliced.begin(), spliced.end(), pos,
                                               [](const auto& a, const auto& b) {
                                                   return SplicedPos(a) < SplicedPos(b);
                                               });
            if (counted)
                rc = ForgetUses(g, sheet, c);
            if (rc == kResultOk)
                rc = CollectPrecedents(g, sheet, c, &sawName, sheet);
        } else if (c->link.sheet) {
            SetLink(g, c, nullptr, 0);
        }
        xls_cell_release(c);
        OSTX_TRY(rc);
    }
    // The orphans, each with where its search may start: after the formula of this sheet that
    // was its first parent (none refers to it before that one), else at the head.
    std::vector<Orphan> orphans;
    const auto orphan = [&](xls_sheet_t* cs, uint32_t cpos, xls_cell_t* c) {
        if (cs == sheet || IsParsedFormula(c) || c->link.sheet != sheet)
            return;
        bool known = false;
        Orphan o{g->head_sheet, g->head_pos, dep_set_entry_t{cs, c->row, c->col, cpos}, false};
        if (complete) {
            xls_sheet_t* ks = nullptr;
            uint32_t kp = 0;
            NextKept(&spliced, sheet, c->link.position, &known, &ks, &kp);
            if (known) {
                o.startSheet = ks;
                o.startPos = kp;
            }
        }
        SetLink(g, c, nullptr, 0);
        if (MayBeUsed(g, cs, c->row, c->col) && UseCount(g, cs, c->row, c->col) != 0 &&
            o.startSheet)
            orphans.push_back(o);
    };
    if (!sawName) {
        for (uint32_t i = 0; i < g->set.count; ++i) {
            const dep_set_entry_t e = SetData(g)[i];
            xls_cell_t* member = nullptr;
            OSTX_TRY(Member(e, &member));
            if (member)
                orphan(e.sheet, e.position, member);
            xls_cell_release(member);
        }
        SetClear(g);
    } else {
        SetClear(g);
        OSTX_TRY(ForEachCell(wb, [&](xls_sheet_t* cs, uint32_t cpos, xls_cell_t* c) -> ResultCode {
            orphan(cs, cpos, c);
            return kResultOk;
        }));
    }
    // Orphans sharing a start are served by one walk.
    std::sort(orphans.begin(), orphans.end(), [](const Orphan& a, const Orphan& b) {
        if (a.startSheet != b.startSheet)
            return uintptr_t(a.startSheet) < uintptr_t(b.startSheet);
        if (a.startPos != b.startPos)
            return a.startPos < b.startPos;
        return EntryLess(a.cell, b.cell);
    });
    for (size_t i = 0; i < orphans.size();) {
        size_t j = i + 1;
        while (j < orphans.size() && orphans[j].startSheet == orphans[i].startSheet &&
               orphans[j].startPos == orphans[i].startPos)
            ++j;
        OSTX_TRY(AdoptFrom(g, orphans.data() + i, orphans.data() + j));
        i = j;
    }
    // Its address may come back for a sheet made later.
    PrevForgetSheet(g, sheet);
    DropState(g, sheet);
    return kResultOk;
}

namespace {

/// A formula waiting to be placed, by sheet and store position.
struct ReadyFormula {
    xls_sheet_t* sheet;
    uint32_t pos;
};

/// A stack in the workbook's own memory (so that a budget counts it and may page cells out to
/// make room for it).
template <typename T> class BudgetStack {
public:
    explicit BudgetStack(const zuv_mem* mem) : m_mem(mem) {}
    BudgetStack(const BudgetStack&) = delete;
    BudgetStack& operator=(const BudgetStack&) = delete;
    ~BudgetStack() {
        if (m_data)
            m_mem->free(m_mem->mem_ident, m_data);
    }
    ResultCode Push(const T& item) {
        if (m_count == m_capacity) {
            const uint32_t capacity = m_capacity ? m_capacity * 2 : 8;
            if (capacity > UINT32_MAX / sizeof(T))
                return kErrNoMemory;
            void* grown = m_mem->realloc(m_mem->mem_ident, m_data, size_t(capacity) * sizeof(T));
            if (!grown)
                return kErrNoMemory;
            m_data = static_cast<T*>(grown);
            m_capacity = capacity;
        }
        m_data[m_count++] = item;
        return kResultOk;
    }
    bool Pop(T* out) {
        if (!m_count)
            return false;
        *out = m_data[--m_count];
        return true;
    }
    uint32_t Size() const { return m_count; }
    T& operator[](uint32_t i) { return m_data[i]; }
    /// Drops the items from count on.
    void Truncate(uint32_t count) { m_count = std::min(m_count, count); }

private:
    const zuv_mem* m_mem;
    T* m_data = nullptr;
    uint32_t m_count = 0;
    uint32_t m_capacity = 0;
};

/// The formulas whose last dependent was just placed. It holds at most one entry per
/// formula, and usually a few.
using ReadyStack = BudgetStack<ReadyFormula>;

bool Unplaced(const xls_cell_t* f) {
    return IsParsedFormula(f) && !f->link.sheet && f->link.position != kPlacedTail;
}

/// Bits per cell of every sheet, by sheet index and store position: one plane (a bit per
/// cell) or more; 1 MB of a plane covers 8M cells. Cells are numbered sheet by sheet in store
/// order, so a walk of the store visits them in rising order. The first plane lives in the
/// workbook's own memory (a budget counts it and may page cells out to make room for it); any
/// further planes live on the heap, beside the scratch set and the use maps, so that the list
/// build asks no more of a budget squeezed to the pages a walk holds than one plane.
class CellBits {
public:
    /// Not a cell of the workbook's sheets.
    static constexpr uint64_t kNone = UINT64_MAX;
    explicit CellBits(const zuv_mem* mem) : m_mem(mem) {}
    CellBits(const CellBits&) = delete;
    CellBits& operator=(const CellBits&) = delete;
    ~CellBits() {
        if (m_words)
            m_mem->free(m_mem->mem_ident, m_words);
        if (m_first)
            m_mem->free(m_mem->mem_ident, m_first);
        std::free(m_extra);
    }
    ResultCode Init(xls_file* wb, uint32_t planes = 1) {
        m_wb = wb;
        m_sheets = xls_sheet_count(wb);
        m_first = static_cast<uint64_t*>(
            m_mem->alloc(m_mem->mem_ident, (size_t(m_sheets) + 1) * sizeof(uint64_t)));
        if (!m_first)
            return kErrNoMemory;
        uint64_t bits = 0;
        for (uint32_t s = 0; s < m_sheets; ++s) {
            m_first[s] = bits;
            bits +=
                gdw_cell_cache_count(xls_sheet_cell_info_array(xls_sheet_handle(wb, int32_t(s))));
        }
        m_first[m_sheets] = bits;
        m_planeWords = size_t((bits + 63) / 64);
        const size_t bytes = m_planeWords * sizeof(uint64_t);
        m_words = static_cast<uint64_t*>(m_mem->alloc(m_mem->mem_ident, bytes ? bytes : 1));
        if (!m_words)
            return kErrNoMemory;
        std::memset(m_words, 0, bytes);
        if (planes > 1) {
            m_extra = static_cast<uint64_t*>(
                std::calloc(m_planeWords ? m_planeWords * (planes - 1) : 1, sizeof(uint64_t)));
            if (!m_extra)
                return kErrNoMemory;
        }
        return kResultOk;
    }
    /// The number of (sheet, pos), or kNone for a cell outside the sheets counted at Init.
    uint64_t Index(const xls_sheet_t* sheet, uint32_t pos) {
        // Cells come sheet by sheet: the last sheet's index saves a search of the sheet list
        // per cell (the sheets do not change while the bits live).
        if (sheet != m_lastSheet) {
            m_lastSheet = sheet;
            m_lastIndex = sheet && !xls_sheet_is_marker(sheet) && xls_wb_from_sheet(sheet) == m_wb
                              ? xls_sheet_position(sheet)
                              : -1;
        }
        const int32_t s = m_lastIndex;
        if (s < 0 || uint32_t(s) >= m_sheets || m_first[s] + pos >= m_first[s + 1])
            return kNone;
        return m_first[s] + pos;
    }
    bool Test(uint64_t bit, uint32_t plane = 0) const {
        return bit != kNone && (Plane(plane)[bit / 64] >> (bit % 64) & 1) != 0;
    }
    /// Whether the bit is set in plane a or in plane b (bit not kNone).
    bool TestEither(uint64_t bit, uint32_t a, uint32_t b) const {
        return ((Plane(a)[bit / 64] | Plane(b)[bit / 64]) >> (bit % 64) & 1) != 0;
    }
    void Set(uint64_t bit, uint32_t plane = 0) {
        if (bit != kNone)
            Plane(plane)[bit / 64] |= uint64_t(1) << (bit % 64);
    }
    /// The sheet and store position of a cell's number (one below the count at Init).
    void Locate(uint64_t bit, xls_sheet_t** sheet, uint32_t* pos) const {
        uint32_t s = 0;
        while (s + 1 < m_sheets && m_first[s + 1] <= bit)
            ++s;
        *sheet = xls_sheet_handle(m_wb, int32_t(s));
        *pos = uint32_t(bit - m_first[s]);
    }
    /// Sets the bit of (sheet, pos) in plane 0; answers whether it was clear. Cells outside the
    /// sheets counted at Init answer false.
    bool TestAndSet(const xls_sheet_t* sheet, uint32_t pos) {
        const uint64_t bit = Index(sheet, pos);
        if (bit == kNone || Test(bit))
            return false;
        Set(bit);
        return true;
    }

private:
    uint64_t* Plane(uint32_t plane) const {
        return plane ? m_extra + (plane - 1) * m_planeWords : m_words;
    }
    const zuv_mem* m_mem;
    xls_file* m_wb = nullptr;
    uint32_t m_sheets = 0;
    uint64_t* m_first = nullptr;
    uint64_t* m_words = nullptr;
    uint64_t* m_extra = nullptr;
    size_t m_planeWords = 0;
    const xls_sheet_t* m_lastSheet = nullptr;
    int32_t m_lastIndex = -1;
};

} // namespace

namespace {

/// A formula being placed by the depth-first build: its precedents waiting to be placed are
/// children [begin, end) of the child stack, next the one to look at; the plain cells it may
/// become the first parent of are [plainBegin, plainEnd) of the plain stack, unless there were
/// too many to keep (recollect: they are gathered again from its expression once it is placed).
struct DfsFrame {
    xls_sheet_t* sheet;
    uint32_t pos;
    bool expanded;
    bool recollect;
    uint32_t begin, next, end;
    uint32_t plainBegin, plainEnd;
};

/// A precedent cell by its sheet, store position and number in the build's cell bits.
struct Precedent {
    xls_sheet_t* sheet;
    uint32_t pos;
    uint64_t bit;
};

/// Most plain precedents a formula waiting for its formula precedents keeps for its placement;
/// one with more gathers them again from its expression then.
constexpr uint32_t kDfsKeptPlains = 256;

/// Planes of the build's cell bits.
enum : uint32_t {
    /// The cell's link was reset by this build.
    kBitTouched = 0,
    /// The cell was visited by the walk in store order and is a parsed formula.
    kBitFormula = 1,
    /// A plain cell whose first parent this build has set.
    kBitLinked = 2,
    kBitPlanes = 3,
};

/// Link of a formula the depth-first build has entered and not yet placed.
constexpr uint32_t kInProgress = 0xFFFFFFFEu;

bool IsInProgress(const xls_cell_t* f) {
    return !f->link.sheet && f->link.position == kInProgress;
}

/// Not yet reached by this build (its link reset on first touch).
bool IsFresh(const xls_cell_t* f) {
    return !f->link.sheet && f->link.position == 0;
}

/// One walk of a formula's expression for the build: whether it refers to itself (the hit, in
/// the circular walk's sense), its uses marked (when marks is given), and its existing
/// precedents sorted without reaching their pages where the bits can tell: a cell the walk in
/// store order has passed is a formula already placed (nothing to do), a plain cell whose first
/// parent is set (nothing to do) or a plain cell still without one (plain); any other cell is
/// looked at by the caller (check).
struct Gather final : RefVisitor {
    CellBits* bits;
    /// Cells numbered below this were visited by the walk in store order.
    uint64_t cursor;
    const xls_sheet_t* selfSheet;
    uint32_t selfRow, selfCol, selfPos;
    MarkUses* marks;
    std::vector<Precedent>* plain;
    std::vector<Precedent>* check;
    Gather(CellBits* b, uint64_t walked, const xls_sheet_t* sheet, const xls_cell_t* f,
           uint32_t pos, MarkUses* m, std::vector<Precedent>* p, std::vector<Precedent>* c)
        : bits(b), cursor(walked), selfSheet(sheet), selfRow(f->row), selfCol(f->col), selfPos(pos),
          marks(m), plain(p), check(c) {}
    void Take(xls_sheet_t* sheet, uint32_t pos) {
        if (sheet == selfSheet && pos == selfPos)
            return;
        const uint64_t bit = bits->Index(sheet, pos);
        if (bit != CellBits::kNone && bit < cursor) {
            if (!bits->Test(bit, kBitFormula) && !bits->Test(bit, kBitLinked))
                plain->push_back(Precedent{sheet, pos, bit});
            return;
        }
        check->push_back(Precedent{sheet, pos, bit});
    }
    /// Take of each position of [begin, last] of one sheet: the bits of a run are consecutive,
    /// so the run is numbered once and the passed part tested bit by bit without a lookup.
    void TakeRun(xls_sheet_t* sheet, uint32_t begin, uint32_t last) {
        const uint64_t first = bits->Index(sheet, begin);
        if (first == CellBits::kNone || bits->Index(sheet, last) != first + (last - begin)) {
            for (uint32_t pos = begin; pos <= last; ++pos)
                Take(sheet, pos);
            return;
        }
        const bool self = sheet == selfSheet && selfPos >= begin && selfPos <= last;
        for (uint32_t pos = begin; pos <= last; ++pos) {
            if (self && pos == selfPos)
                continue;
            const uint64_t bit = first + (pos - begin);
            if (bit >= cursor)
                check->push_back(Precedent{sheet, pos, bit});
            else if (!bits->TestEither(bit, kBitFormula, kBitLinked))
                plain->push_back(Precedent{sheet, pos, bit});
        }
    }
    ResultCode Cell(xls_sheet_t* sheet, int32_t row, int32_t col, bool* hit) override {
        if (marks) {
            bool ignored = false;
            OSTX_TRY(marks->Cell(sheet, row, col, &ignored));
        }
        *hit = sheet == selfSheet && int64_t(row) == selfRow && int64_t(col) == selfCol;
        bool exists = false;
        uint32_t position = 0;
        OSTX_TRY(CellExists(sheet, row, col, &exists, &position));
        if (exists)
            Take(sheet, position);
        return kResultOk;
    }
    ResultCode Rect(xls_sheet_t* sheet, const cell_rect_t& rect, bool* hit) override {
        if (marks) {
            bool ignored = false;
            OSTX_TRY(marks->Rect(sheet, rect, &ignored));
        }
        *hit = sheet == selfSheet && int64_t(selfRow) >= rect.first_row &&
               int64_t(selfRow) <= rect.last_row && int64_t(selfCol) >= rect.first_col &&
               int64_t(selfCol) <= rect.last_col;
        if (!sheet || xls_sheet_is_marker(sheet))
            return kResultOk;
        cell_rect_t r = rect;
        OSTX_TRY(xls_clip_to_used(sheet, &r));
        if (r.first_row > r.last_row || r.first_col > r.last_col)
            return kResultOk;
        gdw_cell_cache_t* cache = xls_sheet_cell_info_array(sheet);
        const uint32_t n = gdw_cell_cache_count(cache);
        // Row by row from the store's keys, no page reached: the first cell at or after the
        // rectangle's first column of the row, then, when the row is full up to the last column
        // (the key a width further on says so), the positions between, without a key apiece.
        ResultCode rc = kResultOk;
        for (uint32_t row = uint32_t(r.first_row); int64_t(row) <= r.last_row;) {
            const uint32_t begin = gdw_cell_cache_find_pos(cache, uint32_t(r.first_col), row, &rc);
            OSTX_TRY(rc);
            uint32_t keyRow = 0, keyCol = 0;
            if (begin >= n || !gdw_cell_cache_key_at(cache, begin, &keyCol, &keyRow))
                break;
            if (keyRow != row || int64_t(keyCol) > r.last_col) {
                row = keyRow > row ? keyRow : row + 1;
                continue;
            }
            const uint32_t width = uint32_t(r.last_col - int64_t(keyCol)) + 1;
            const uint32_t last = uint32_t(std::min<uint64_t>(uint64_t(begin) + width, n) - 1);
            uint32_t lastRow = 0, lastCol = 0;
            if (gdw_cell_cache_key_at(cache, last, &lastCol, &lastRow) && lastRow == row &&
                int64_t(lastCol) <= r.last_col) {
                TakeRun(sheet, begin, last);
            } else {
                for (uint32_t pos = begin; pos < n; ++pos) {
                    if (!gdw_cell_cache_key_at(cache, pos, &keyCol, &keyRow) || keyRow != row ||
                        int64_t(keyCol) > r.last_col)
                        break;
                    Take(sheet, pos);
                }
            }
            ++row;
        }
        return kResultOk;
    }
};

/// The open's recalculation done by the list build: each formula is recalculated as it is
/// placed, which is the order a walk of the finished list takes, so one walk over the pages
/// serves both (a paged store reads each page once instead of twice). A cycle met later leaves
/// formulas out of the list with the results the file gave them, some of which may have been
/// recalculated by then: every result changed is noted until the build ends, and put back when
/// it meets a cycle. A result too costly to note (a text, an array) or a log at its bound ends
/// the recalculation by the build there: the formulas placed from then on are recalculated by a
/// walk of the list from the first of them.
struct FusedRecalc {
    explicit FusedRecalc(const xls_locale* l) : locale(l) {}
    /// A changed result that was not empty: the cell's note (see Note) and its old value.
    struct Replaced {
        uint32_t note;
        xls_basic_value_t old;
    };
    /// The cell's number in the build's bits, shifted by two, with its old EDITED and
    /// NEW_RESULT flags below (the flags a save reads; the swap file's are set anew).
    static uint32_t Note(uint64_t bit, uint8_t flags) {
        return uint32_t(bit) << 2 | ((flags & XLS_CELL_EDITED) ? 1u : 0u) |
               ((flags & XLS_CELL_NEW_RESULT) ? 2u : 0u);
    }
    /// Most bytes of notes, on the heap beside the build's bits.
    static constexpr size_t kLogBytes = size_t(2) << 20;
    bool LogFull() const {
        return emptied.size() * sizeof(uint32_t) + replaced.size() * sizeof(Replaced) >= kLogBytes;
    }
    const xls_locale* locale;
    /// Formulas are still recalculated as they are placed.
    bool active = true;
    /// The build finished the list without a cycle: every formula placed while active is
    /// recalculated.
    bool built = false;
    /// The first formula placed once active went false (null sheet: none).
    xls_sheet_t* restSheet = nullptr;
    uint32_t restPos = 0;
    /// Results that were empty, then the others (deques: no copy of the whole as they grow).
    std::deque<uint32_t> emptied;
    std::deque<Replaced> replaced;
};

/// Builds the list in one walk over the cells in store order: each formula is placed at the end
/// of the list once its precedents are, depth first from the walk's order, so every page is read
/// once (cells a formula refers to sit near it). Each formula's expression is walked once as it
/// is entered (its self-reference, its uses and its precedents together); a precedent the walk
/// has passed needs no look at its record unless it is a plain cell still without a first
/// parent. A cell's link is reset the first time the build touches it. *cyclic is set, and the
/// list left unfinished, when a formula refers to itself or a cycle is met: the caller then
/// builds the list the long way, which records what a cycle leaves out.
ResultCode BuildDepthFirst(xls_file* wb, dep_global_t* g, const zuv_mem* mem, bool* cyclic,
                           FusedRecalc* fused) {
    *cyclic = false;
    CellBits bits(mem);
    OSTX_TRY(bits.Init(wb, kBitPlanes));
    BudgetStack<DfsFrame> frames(mem);
    BudgetStack<ReadyFormula> children(mem);
    // On the heap, beside the scratch set: a chain of waiting formulas keeps its plain cells
    // here, and under a budget squeezed to the pages a walk holds they left no room for a page.
    std::vector<Precedent> plains;
    std::vector<Precedent> plain, check;
    uint64_t cursor = 0;
    const auto touch = [&](uint64_t bit, xls_cell_t* c) {
        if (bit != CellBits::kNone && !bits.Test(bit, kBitTouched)) {
            bits.Set(bit, kBitTouched);
            SetLink(g, c, nullptr, 0);
        }
    };
    // Appends a formula whose formula precedents are all placed, and makes it the first parent
    // of the plain precedents that have none yet.
    const auto link = [&](xls_sheet_t* s, uint32_t p, xls_cell_t* f, const Precedent* first,
                          const Precedent* last) -> ResultCode {
        if (g->tail_sheet) {
            xls_cell_t* tail = nullptr;
            OSTX_TRY(Access(g->tail_sheet, g->tail_pos, &tail));
            SetLink(g, tail, s, p);
            xls_cell_release(tail);
        } else {
            g->head_sheet = s;
            g->head_pos = p;
        }
        g->tail_sheet = s;
        g->tail_pos = p;
        SetLink(g, f, nullptr, kPlacedTail);
        if (first == last)
            return kResultOk;
        // Every link set below names (s, p): its bound and its key are taken once.
        NoteNamed(g, s, p);
        uint32_t keyRow = kGdwNoLinkKey, keyCol = 0;
        if (!gdw_cell_cache_peek_key(xls_sheet_cell_info_array(s), p, &keyCol, &keyRow))
            keyRow = kGdwNoLinkKey;
        if (keyRow == kGdwNoLinkKey)
            g->unkeyed_links = true;
        // The precedents of a row lie side by side: their cells come a run at a time.
        CellRun run;
        for (const Precedent* e = first; e != last; ++e) {
            if (bits.Test(e->bit, kBitLinked))
                continue; // a formula placed before this one uses it too
            xls_cell_t* c = nullptr;
            OSTX_TRY(run.Get(e->sheet, e->pos, uint32_t(last - e), &c));
            // A stale link is reset on first touch; a link set since stays (a cell outside the
            // counted sheets has no bits and keeps the first link it gets).
            const bool first = e->bit != CellBits::kNone && !bits.Test(e->bit, kBitTouched);
            if (first)
                bits.Set(e->bit, kBitTouched);
            if (first || !c->link.sheet) {
                gdw_cell_set_link_keyed(c, s, p, keyRow, keyCol);
                bits.Set(e->bit, kBitLinked);
            }
        }
        return kResultOk;
    };
    // With fused: the formula just placed is recalculated, its old result noted when it changes.
    const auto recalcPlaced = [&](xls_sheet_t* s, uint32_t p, xls_cell_t* f) -> ResultCode {
        if (!fused || !fused->active)
            return kResultOk;
        // Another workbook's cells read as #REF! here: the kept result stands (as in
        // dep_recalc_all_expressions).
        bool other = false, deleted = false;
        expr_other_workbook_refs(&f->value.formula.expr, &other, &deleted);
        if (other && !deleted)
            return kResultOk;
        const uint64_t bit = bits.Index(s, p);
        const xls_basic_value_t old = f->value.formula.cached;
        if (bit == CellBits::kNone || bit >= (uint64_t(1) << 30) || old.kind == XLS_BASIC_STRING ||
            old.kind == XLS_BASIC_ARRAY || fused->LogFull()) {
            fused->active = false;
            fused->restSheet = s;
            fused->restPos = p;
            return kResultOk;
        }
        const uint8_t flags = f->flags;
        OSTX_TRY(Recalc(s, f, fused->locale, nullptr));
        const xls_basic_value_t& now = f->value.formula.cached;
        const uint8_t saved = XLS_CELL_EDITED | XLS_CELL_NEW_RESULT;
        if (now.kind == old.kind && (f->flags & saved) == (flags & saved) &&
            (old.kind == XLS_BASIC_EMPTY || std::memcmp(&now.number, &old.number, 8) == 0))
            return kResultOk;
        if (old.kind == XLS_BASIC_EMPTY)
            fused->emptied.push_back(FusedRecalc::Note(bit, flags));
        else
            fused->replaced.push_back(FusedRecalc::Replaced{FusedRecalc::Note(bit, flags), old});
        return kResultOk;
    };
    const auto append = [&](xls_sheet_t* s, uint32_t p, xls_cell_t* f, const Precedent* first,
                            const Precedent* last) -> ResultCode {
        OSTX_TRY(link(s, p, f, first, last));
        return recalcPlaced(s, p, f);
    };
    // Sorts the precedents the walk could not tell by their records: formulas not yet placed
    // become children, plain cells still without a first parent join plain.
    const auto lookAt = [&](bool children_wanted) -> ResultCode {
        for (const Precedent& e : check) {
            if (*cyclic)
                break;
            xls_cell_t* c = nullptr;
            OSTX_TRY(Access(e.sheet, e.pos, &c));
            ResultCode rc = kResultOk;
            if (IsParsedFormula(c)) {
                if (children_wanted) {
                    touch(e.bit, c);
                    if (IsInProgress(c))
                        *cyclic = true;
                    else if (IsFresh(c))
                        rc = children.Push(ReadyFormula{e.sheet, e.pos});
                }
            } else if (!bits.Test(e.bit, kBitLinked)) {
                plain.push_back(e);
            }
            xls_cell_release(c);
            OSTX_TRY(rc);
        }
        return kResultOk;
    };
    // Enters a formula: one walk of its expression marks its uses and gathers its precedents;
    // those not yet placed become its children. With none it is placed at once.
    const auto expand = [&](DfsFrame* fr, bool* placed) -> ResultCode {
        *placed = false;
        xls_cell_t* f = nullptr;
        OSTX_TRY(Access(fr->sheet, fr->pos, &f));
        auto_value_t hold;
        hold.adopt(f);
        plain.clear();
        check.clear();
        MarkUses marks(g);
        Gather gather(&bits, cursor, fr->sheet, f, fr->pos, &marks, &plain, &check);
        const xls_packed_expr_t* expr = &f->value.formula.expr;
        Walk w{fr->sheet, cell_t{int32_t(f->row), int32_t(f->col)}, true, false, &gather, {}};
        bool self = false;
        OSTX_TRY(WalkExpr(w, expr, &self));
        if (self) {
            *cyclic = true;
            return kResultOk;
        }
        if (w.sawName)
            g->uses_unknown = true;
        SetLink(g, f, nullptr, kInProgress);
        fr->expanded = true;
        fr->begin = fr->next = children.Size();
        OSTX_TRY(lookAt(true));
        fr->end = children.Size();
        if (*cyclic)
            return kResultOk;
        if (fr->begin != fr->end) {
            // It waits for its children: its plain precedents wait with it, unless too many.
            fr->plainBegin = uint32_t(plains.size());
            fr->recollect = plain.size() > kDfsKeptPlains;
            if (!fr->recollect)
                plains.insert(plains.end(), plain.begin(), plain.end());
            fr->plainEnd = uint32_t(plains.size());
            return kResultOk;
        }
        *placed = true;
        return append(fr->sheet, fr->pos, f, plain.data(), plain.data() + plain.size());
    };
    // Places a formula whose children are all placed.
    const auto finish = [&](const DfsFrame& done) -> ResultCode {
        xls_cell_t* f = nullptr;
        OSTX_TRY(Access(done.sheet, done.pos, &f));
        auto_value_t hold;
        hold.adopt(f);
        if (!done.recollect) {
            // Nothing is pushed while it appends: the kept entries stay where they are.
            const Precedent* first = plains.data() + done.plainBegin;
            const ResultCode rc =
                append(done.sheet, done.pos, f, first, first + (done.plainEnd - done.plainBegin));
            plains.resize(done.plainBegin);
            return rc;
        }
        plains.resize(done.plainBegin);
        // Too many to have kept: gathered again (its uses are marked already).
        plain.clear();
        check.clear();
        Gather gather(&bits, cursor, done.sheet, f, done.pos, nullptr, &plain, &check);
        Walk w{done.sheet, cell_t{int32_t(f->row), int32_t(f->col)}, true, false, &gather, {}};
        bool self = false;
        OSTX_TRY(WalkExpr(w, &f->value.formula.expr, &self));
        OSTX_TRY(lookAt(false));
        return append(done.sheet, done.pos, f, plain.data(), plain.data() + plain.size());
    };
    OSTX_TRY(ForEachCell(wb, [&](xls_sheet_t* sheet, uint32_t pos, xls_cell_t* c) -> ResultCode {
        const uint64_t bit = bits.Index(sheet, pos);
        touch(bit, c);
        const bool formula = IsParsedFormula(c);
        if (formula)
            bits.Set(bit, kBitFormula);
        // Everything before this cell has been visited, and every formula there placed.
        cursor = bit == CellBits::kNone ? cursor : bit;
        if (*cyclic || !formula || !IsFresh(c))
            return kResultOk;
        OSTX_TRY(frames.Push(DfsFrame{sheet, pos, false, false, 0, 0, 0, 0, 0}));
        while (frames.Size() && !*cyclic) {
            DfsFrame* top = &frames[frames.Size() - 1];
            if (!top->expanded) {
                bool placed = false;
                OSTX_TRY(expand(top, &placed));
                if (placed)
                    frames.Truncate(frames.Size() - 1);
                continue;
            }
            if (top->next < top->end) {
                const ReadyFormula child = children[top->next++];
                xls_cell_t* f = nullptr;
                OSTX_TRY(Access(child.sheet, child.pos, &f));
                const bool inProgress = IsInProgress(f), fresh = IsFresh(f);
                xls_cell_release(f);
                if (inProgress)
                    *cyclic = true;
                else if (fresh)
                    OSTX_TRY(
                        frames.Push(DfsFrame{child.sheet, child.pos, false, false, 0, 0, 0, 0, 0}));
                continue;
            }
            // Every precedent is placed: the formula follows them.
            const DfsFrame done = *top;
            children.Truncate(done.begin);
            frames.Truncate(frames.Size() - 1);
            OSTX_TRY(finish(done));
        }
        return kResultOk;
    }));
    if (!fused)
        return kResultOk;
    if (!*cyclic) {
        fused->built = true;
        return kResultOk;
    }
    // The list is built the long way, which may leave out formulas recalculated here: every
    // changed result gets its old value and save flags back (the page is written anew).
    fused->active = false;
    const auto restore = [&](uint32_t note, const xls_basic_value_t& old) -> ResultCode {
        xls_sheet_t* s = nullptr;
        uint32_t p = 0;
        bits.Locate(note >> 2, &s, &p);
        xls_cell_t* f = nullptr;
        OSTX_TRY(Access(s, p, &f));
        if (IsParsedFormula(f)) {
            xls_free_basic_value(&f->value.formula.cached);
            f->value.formula.cached = old;
            const uint8_t kept = uint8_t(((note & 1) ? XLS_CELL_EDITED : 0) |
                                         ((note & 2) ? XLS_CELL_NEW_RESULT : 0));
            f->flags =
                uint8_t((f->flags & ~(XLS_CELL_EDITED | XLS_CELL_NEW_RESULT | XLS_CELL_WRITTEN)) |
                        XLS_CELL_CHANGED | kept);
        }
        xls_cell_release(f);
        return kResultOk;
    };
    for (const uint32_t note : fused->emptied) {
        xls_basic_value_t empty{};
        empty.kind = XLS_BASIC_EMPTY;
        OSTX_TRY(restore(note, empty));
    }
    for (const FusedRecalc::Replaced& r : fused->replaced)
        OSTX_TRY(restore(r.note, r.old));
    return kResultOk;
}

/// Clears the globals for a new list.
void ResetList(dep_global_t* g) {
    g->hint_sheet = nullptr;
    g->head_sheet = nullptr;
    g->head_pos = 0;
    g->tail_sheet = nullptr;
    g->tail_pos = 0;
    for (uint32_t i = 0; i < g->sheet_count; ++i)
        g->sheets[i].end = 0;
    g->bounds_full = false;
    g->unkeyed_links = false;
    ClearUses(g);
    DropPrevIndex(g);
}

} // namespace

namespace {

/// dep_init_master, with fused: the formulas placed by the depth-first build recalculated as
/// they are placed (FusedRecalc).
ResultCode InitMaster(xls_file* wb, FusedRecalc* fused) {
    dep_global_t* g = xls_dep_global(wb);
    if (!g)
        return kErrMissingObject;
    xls_pool* pool = xls_pool_from_wb(wb);
    if (!pool || !pool->mem.alloc || !pool->mem.realloc || !pool->mem.free)
        return kErrMissingObject;
    SetScope scope(g);
    // The build moves no cell: each sheet's used area is read once, not once per reference.
    xls_used_rect_memo usedMemo;
    g->passes = 1;
    ResetList(g);
    bool cyclic = false;
    OSTX_TRY(BuildDepthFirst(wb, g, &pool->mem, &cyclic, fused));
    if (!cyclic) {
        SettleUseCounts(g);
        return kResultOk;
    }
    ResetList(g);

    // A book with a cycle: three walks over the cells, each streaming through the store (a
    // paged store reads every page once per walk), and no table of precedents: such a table
    // outgrows the cells' own budget. Precedents are collected again by the walk that needs
    // them. Placing from the dependents' side leaves out exactly the formulas on a cycle and
    // those a cycle refers to.

    // 1. Every link is cleared, and each formula counts the formulas not yet placed that refer
    //    to it (the position half of its link). A formula that refers to itself is left out
    //    (counter -1) and recorded at once. A precedent further on is cleared before it is
    //    counted; the bits tell which cells are cleared.
    CellBits cleared(&pool->mem);
    uint64_t formulas = 0; // parsed formulas that do not refer to themselves
    OSTX_TRY(cleared.Init(wb));
    OSTX_TRY(ForEachCell(wb, [&](xls_sheet_t* sheet, uint32_t pos, xls_cell_t* f) -> ResultCode {
        if (cleared.TestAndSet(sheet, pos))
            SetLink(g, f, nullptr, 0);
        if (!IsParsedFormula(f))
            return kResultOk;
        bool self = false;
        OSTX_TRY(RefersToCell(sheet, f->row, f->col, &f->value.formula.expr, sheet, f->row, f->col,
                              true, &self));
        SetClear(g);
        if (!self)
            ++formulas;
        if (self) {
            OSTX_TRY(xls_add_unsupported_cell(
                wb, xls_apos_sheet{sheet, xls_apos{uint16_t(f->row), uint8_t(f->col)}}));
            SetLink(g, f, nullptr, kPlacedTail);
        }
        OSTX_TRY(CollectPrecedents(g, sheet, f));
        for (uint32_t i = 0; i < g->set.count; ++i) {
            const dep_set_entry_t e = SetData(g)[i];
            xls_cell_t* prec = nullptr;
            OSTX_TRY(Member(e, &prec));
            if (prec && prec != f && IsParsedFormula(prec)) {
                if (cleared.TestAndSet(e.sheet, e.position))
                    SetLink(g, prec, nullptr, 0);
                if (prec->link.position != kPlacedTail)
                    SetLink(g, prec, nullptr, prec->link.position + 1);
            }
            xls_cell_release(prec);
        }
        SetClear(g);
        return kResultOk;
    }));

    // 2. A formula is placed at the head once every formula that refers to it is placed, so
    //    the finished list runs from precedents to dependents. The walk in store order places
    //    the formulas nothing refers to; a placement that frees a precedent places it at once
    //    (through the stack), so each formula is placed once. Each placement also makes the
    //    formula the first parent of its plain precedents: the last placed is the first of the
    //    list, so the link that stays names the first formula of the list that uses the cell.
    g->head_sheet = nullptr;
    g->head_pos = kPlacedTail;
    g->passes = 1;
    ReadyStack ready(&pool->mem);
    uint64_t placed = 0;
    const auto place = [&](xls_sheet_t* sheet, uint32_t pos, xls_cell_t* f) -> ResultCode {
        if (!g->head_sheet) {
            // The first placed is the last of the list.
            g->tail_sheet = sheet;
            g->tail_pos = pos;
        }
        SetLink(g, f, g->head_sheet, g->head_pos);
        g->head_sheet = sheet;
        g->head_pos = pos;
        ++placed;
        SetClear(g);
        OSTX_TRY(NoteUses(g, sheet, f));
        OSTX_TRY(CollectPrecedents(g, sheet, f));
        for (uint32_t i = 0; i < g->set.count; ++i) {
            const dep_set_entry_t e = SetData(g)[i];
            xls_cell_t* prec = nullptr;
            OSTX_TRY(Member(e, &prec));
            ResultCode rc = kResultOk;
            if (prec && !IsParsedFormula(prec)) {
                SetLink(g, prec, sheet, pos);
            } else if (prec && prec != f && Unplaced(prec)) {
                if (prec->link.position == 0) {
                    rc = kErrFailed;
                } else {
                    SetLink(g, prec, nullptr, prec->link.position - 1);
                    if (prec->link.position == 0)
                        rc = ready.Push(ReadyFormula{e.sheet, e.position});
                }
            }
            xls_cell_release(prec);
            OSTX_TRY(rc);
        }
        SetClear(g);
        return kResultOk;
    };
    OSTX_TRY(ForEachCell(wb, [&](xls_sheet_t* sheet, uint32_t pos, xls_cell_t* f) -> ResultCode {
        if (!Unplaced(f) || f->link.position > 0)
            return kResultOk;
        OSTX_TRY(place(sheet, pos, f));
        ReadyFormula next;
        while (ready.Pop(&next)) {
            xls_cell_t* r = nullptr;
            OSTX_TRY(Access(next.sheet, next.pos, &r));
            const ResultCode rc =
                Unplaced(r) && r->link.position == 0 ? place(next.sheet, next.pos, r) : kResultOk;
            xls_cell_release(r);
            OSTX_TRY(rc);
        }
        return kResultOk;
    }));

    // 3. What still waits sits on a cycle or is referred to by one: recorded, left out. With
    //    every formula placed there is nothing to look for.
    if (placed != formulas)
        OSTX_TRY(ForEachCell(wb, [&](xls_sheet_t* sheet, uint32_t, xls_cell_t* f) -> ResultCode {
            if (!IsParsedFormula(f) || f->link.sheet)
                return kResultOk;
            if (f->link.position == kPlacedTail) {
                // The last formula of the list keeps its end mark; left-out formulas lose theirs.
                return kResultOk;
            }
            if (f->link.position > 0) {
                OSTX_TRY(xls_add_unsupported_cell(
                    wb, xls_apos_sheet{sheet, xls_apos{uint16_t(f->row), uint8_t(f->col)}}));
                SetLink(g, f, nullptr, 0);
            }
            return kResultOk;
        }));
    if (g->head_pos == kPlacedTail && !g->head_sheet)
        g->head_pos = 0;
    SettleUseCounts(g);
    return kResultOk;
}

} // namespace

ResultCode dep_init_master(xls_file* wb) {
    return InitMaster(wb, nullptr);
}

dep_global_t* xls_dep_global(xls_file* wb) {
    if (gdw_cache_wb_get(wb))
        return gdw_dep_global(wb);
    if (!wb || wb->form != XLS_FORM_BIFF)
        return nullptr;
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

void xls_dep_global_release(xls_file* wb) {
    if (!wb || wb->form != XLS_FORM_BIFF || !wb->dep_global)
        return;
    dep_destroy_globals(wb->dep_global);
    wb->pool.mem.free(wb->pool.mem.mem_ident, wb->dep_global);
    wb->dep_global = nullptr;
}

ResultCode dep_build_and_recalc_all(xls_file* wb, const xls_locale* locale) {
    // The build recalculates what it places (one walk over the pages, not two); what it did not
    // recalculate follows in list order. The "dependency-list" step so holds most of the
    // recalculation, and "recalculation" what the build left (all of it in a book with a cycle).
    FusedRecalc fused(locale);
    OSTX_TRY(InitMaster(wb, &fused));
    xls_open_step_done("dependency-list");
    if (!fused.built)
        OSTX_TRY(dep_recalc_all_expressions(wb, locale));
    else if (fused.restSheet)
        OSTX_TRY(RecalcListFrom(fused.restSheet, fused.restPos, locale));
    xls_open_step_done("recalculation");
    return kResultOk;
}
