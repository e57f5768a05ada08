#include "sheet/core/cells-checkpoint.h"

#include "sheet/core/dep-graph.h"
#include "sheet/core/wb-forms.h"

#include <new>

CellsCheckpoint::~CellsCheckpoint() {
    Undo();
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
    // A store that pages under a budget the copy cannot fit in with room to spare goes without
    // it at once: the copy would fill the budget (or fail), and the edit after it would page
    // all the more.
    uint64_t records = 0;
    const zuv_mem* budget = nullptr;
    for (uint32_t i = 0; i < sheets; ++i) {
        const gdw_cell_cache_t* cells = xls_sheet_cell_info_array(xls_sheet_handle(wb, int32_t(i)));
        if (!cells)
            continue;
        records += gdw_cell_cache_count(cells);
        if (cells->master && cells->cells.mem && cells->cells.mem->available)
            budget = cells->cells.mem;
    }
    if (budget && 2 * records * sizeof(xls_cell_t) > budget->available(budget->mem_ident))
        return kResultOk;
    ResultCode rc = kResultOk;
    bool paged = false;
    try {
        taken.reserve(sheets);
        for (uint32_t i = 0; i < sheets && rc == kResultOk; ++i) {
            xls_sheet_t* sheet = xls_sheet_handle(wb, int32_t(i));
            gdw_cell_cache_t* cells = xls_sheet_cell_info_array(sheet);
            if (!cells)
                continue;
            paged = paged || cells->master != nullptr;
            Taken t{sheet, {}};
            rc = gdw_cell_cache_copy(cells, &t.cells);
            if (rc == kResultOk)
                taken.push_back(t);
        }
    } catch (const std::bad_alloc&) {
        rc = kErrNoMemory;
    }
    if (rc != kResultOk) {
        for (Taken& t : taken)
            gdw_cell_cache_destroy(&t.cells);
        return paged && rc == kErrNoMemory ? kResultOk : rc;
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
    for (Taken& t : taken_)
        gdw_cell_cache_destroy(&t.cells);
    taken_.clear();
    wb_ = nullptr;
}

void CellsCheckpoint::Undo() {
    if (!wb_)
        return;
    for (Taken& t : taken_) {
        gdw_cell_cache_t* live = xls_sheet_cell_info_array(t.sheet);
        if (!live) {
            gdw_cell_cache_destroy(&t.cells);
            continue;
        }
        gdw_cell_cache_destroy(live);
        *live = t.cells;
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
