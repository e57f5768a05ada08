#include "sheet/core/workbook/cells-checkpoint.h"

#include "sheet/core/workbook/dep-graph.h"
#include "sheet/core/workbook/swap-file.h"
#include "sheet/core/workbook/wb-forms.h"

#include <new>

namespace {

// Bytes a copy of a store's entries takes (whole blocks, as the table keeps them).
uint64_t EntryCopyBytes(const gdw_cell_cache_t* cells) {
    const gdw_cell_blocks_t& b = cells->cells;
    return uint64_t(b.block_count) *
           (uint64_t(b.block_capacity) * b.element_size + sizeof(gdw_cell_block_t));
}

// Pages' worth of room an edit keeps for itself beside the checkpoint: a walk holds a formula,
// a precedent and the page being read at once, and the dependency list's scratch set grows.
constexpr uint64_t kEditRoomPages = 4;

// What a workbook's stores add up to: the master and the budget of those that page their cells,
// every store's records, and the bytes a copy of the paging stores' entries takes.
struct StoreSums {
    gdw_cell_cache_master_t* master = nullptr;
    const zuv_mem* budget = nullptr;
    uint64_t records = 0;
    uint64_t entries = 0;
};

StoreSums SumStores(xls_file* wb) {
    StoreSums sums;
    const uint32_t sheets = xls_sheet_count(wb);
    for (uint32_t i = 0; i < sheets; ++i) {
        const gdw_cell_cache_t* cells = xls_sheet_cell_info_array(xls_sheet_handle(wb, int32_t(i)));
        if (!cells)
            continue;
        sums.records += gdw_cell_cache_count(cells);
        if (!cells->master)
            continue;
        // The stores of a workbook that pages its cells share one master.
        sums.master = cells->master;
        sums.entries += EntryCopyBytes(cells);
        if (cells->cells.mem && cells->cells.mem->available)
            sums.budget = cells->cells.mem;
    }
    return sums;
}

constexpr uint64_t kPageBytes = uint64_t(kGdwCellsPerPage) * sizeof(xls_cell_t);

// Bytes the checkpoint of stores paging to a swap file holds beside the edit's own room.
uint64_t MarkedRoom(const StoreSums& sums) {
    return sums.entries + sizeof(gdw_cell_page_mark_t) * uint64_t(sums.master->page_count) +
           kEditRoomPages * kPageBytes;
}

// Whether a budget the workbook's cells live under can hold that room once every page in
// memory went out to make room. Callbacks without a budget always can (a failed allocation then
// refuses the edit).
bool CheckpointFits(const StoreSums& sums) {
    const gdw_budget_mem_t* bm = gdw_budget_mem_from(sums.budget);
    if (!bm || bm->budget == 0)
        return true;
    const uint64_t free = bm->held < bm->budget ? bm->budget - bm->held : 0;
    return MarkedRoom(sums) <= free + uint64_t(sums.master->resident) * kPageBytes;
}

} // namespace

uint64_t CellsCheckpoint::PagedRoom(xls_file* wb) {
    if (!wb)
        return 0;
    const StoreSums sums = SumStores(wb);
    return sums.master && sums.master->swap ? MarkedRoom(sums) : 0;
}

CellsCheckpoint::~CellsCheckpoint() {
    Undo();
}

void CellsCheckpoint::Drop(Taken& t) {
    if (!t.cells.master) {
        gdw_cell_cache_destroy(&t.cells);
        return;
    }
    // Entries alone: the records they name belong to the live store's pages.
    gdw_cell_blocks_free(&t.cells.cells);
    t.cells = gdw_cell_cache_t{};
}

ResultCode CellsCheckpoint::TakeEntries(gdw_cell_cache_t* cells, Taken* t) {
    t->cells = gdw_cell_cache_t{};
    t->cells.master = cells->master;
    t->cells.hint = cells->hint;
    return gdw_cell_blocks_copy(&cells->cells, &t->cells.cells);
}

ResultCode CellsCheckpoint::Begin(xls_file* wb) {
    Keep();
    if (!wb)
        return kErrMissingObject;
    dep_global_t* g = xls_dep_global(wb);
    if (!g)
        return kErrNoMemory;
    std::vector<Taken> taken;
    const uint32_t sheets = xls_sheet_count(wb);
    const StoreSums sums = SumStores(wb);
    // With a swap file the pages themselves are what goes back and only the entries are
    // copied; without one, nothing can go out and the records are copied. A budget that cannot
    // hold that copy beside what it holds (twice the records without a swap file, so that the
    // edit keeps room) refuses the edit before anything moves: an edit without a way back
    // that runs out of memory part-way would leave half of it done.
    gdw_cell_cache_master_t* master = sums.master;
    const bool marked = master && master->swap;
    if (marked && !CheckpointFits(sums))
        return kErrNoMemory;
    if (master && !marked && sums.budget &&
        2 * sums.records * sizeof(xls_cell_t) > sums.budget->available(sums.budget->mem_ident))
        return kErrNoMemory;
    ResultCode rc = kResultOk;
    try {
        taken.reserve(sheets);
        for (uint32_t i = 0; i < sheets && rc == kResultOk; ++i) {
            xls_sheet_t* sheet = xls_sheet_handle(wb, int32_t(i));
            gdw_cell_cache_t* cells = xls_sheet_cell_info_array(sheet);
            if (!cells)
                continue;
            Taken t{sheet, {}};
            rc = marked && cells->master ? TakeEntries(cells, &t)
                                         : gdw_cell_cache_copy(cells, &t.cells);
            if (rc == kResultOk)
                taken.push_back(t);
        }
    } catch (const std::bad_alloc&) {
        rc = kErrNoMemory;
    }
    // The pages go to the file last: copying the entries may send pages out, and after the mark
    // nothing the file holds is written over.
    if (rc == kResultOk && marked)
        rc = gdw_cell_cache_master_mark(master, &mark_);
    if (rc != kResultOk) {
        for (Taken& t : taken)
            Drop(t);
        return rc;
    }
    wb_ = wb;
    taken_ = std::move(taken);
    head_sheet_ = g->head_sheet;
    head_pos_ = g->head_pos;
    tail_sheet_ = g->tail_sheet;
    tail_pos_ = g->tail_pos;
    unkeyed_links_ = g->unkeyed_links;
    return kResultOk;
}

void CellsCheckpoint::Keep() {
    gdw_cell_cache_master_release_mark(&mark_);
    for (Taken& t : taken_)
        Drop(t);
    taken_.clear();
    wb_ = nullptr;
}

void CellsCheckpoint::Undo() {
    if (!wb_)
        return;
    // The pages first: those in memory are dropped, so the entries put back below name records
    // that come back from the file.
    gdw_cell_cache_master_rewind(&mark_);
    for (Taken& t : taken_) {
        gdw_cell_cache_t* live = xls_sheet_cell_info_array(t.sheet);
        if (!live) {
            Drop(t);
            continue;
        }
        if (t.cells.master) {
            // The row marks stay: rows the edit marked are written again by the next save as
            // they stand, which rewrites them unchanged.
            gdw_cell_blocks_free(&live->cells);
            live->cells = t.cells.cells;
            live->hint = t.cells.hint;
        } else {
            gdw_cell_cache_destroy(live);
            *live = t.cells;
        }
        t.cells = gdw_cell_cache_t{};
    }
    taken_.clear();
    // The links are back in the records; the list's ends go back beside them. What the list
    // kept besides (bounds of linked positions, maps of used cells) may have been cleared for
    // a rebuild that did not finish: until the next build every position and cell counts.
    if (dep_global_t* g = xls_dep_global(wb_)) {
        g->head_sheet = head_sheet_;
        g->head_pos = head_pos_;
        g->tail_sheet = tail_sheet_;
        g->tail_pos = tail_pos_;
        g->hint_sheet = nullptr;
        g->set.count = 0;
        g->run_count = 0;
        g->bounds_full = true;
        g->uses_unknown = true;
        g->unkeyed_links = unkeyed_links_;
    }
    wb_ = nullptr;
}
