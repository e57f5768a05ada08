// All-or-nothing structural edits of a workbook in memory. Inserting or deleting rows, columns
// or a sheet moves cells, rewrites formulas in every sheet, rebuilds the dependency list and
// recalculates, and memory can run out at any of those steps, long after the first cell moved.
// So the edit first takes what it needs to go back (and the dependency list's ends); unless the
// edit is kept, that replaces what the edit left, which needs no memory.
//
// A plain store is copied whole (records, values and the dependency links the records carry).
// A store that pages its cells keeps its records in the swap file instead: every page goes to
// the file and the file keeps those records until the edit is over, so only the table of
// entries (8 bytes a cell) is copied; going back drops the pages in memory, which then come
// back from the file as they were. The cost stays one write of each page, whatever the size.
#pragma once

#include "core/result.h"
#include "sheet/core/workbook/cell-cache.h"

#include <cstdint>
#include <vector>

struct xls_file;
struct xls_sheet_t;

class CellsCheckpoint {
public:
    CellsCheckpoint() = default;
    /// Puts the cells back unless Keep() was called.
    ~CellsCheckpoint();
    CellsCheckpoint(const CellsCheckpoint&) = delete;
    CellsCheckpoint& operator=(const CellsCheckpoint&) = delete;

    /// Takes every sheet's cells. The sheets must stay (out of the list is fine) until Keep()
    /// or Undo(). kErrNoMemory, a swap-file write's failure, or the code of a page that cannot
    /// come back: nothing taken, and the edit is refused before it changes anything. That
    /// includes a workbook whose memory budget cannot hold what is taken (for a store that
    /// pages its cells, a copy of its entries and a few pages of room once every page went
    /// out; without a swap file, twice its records): kErrNoMemory.
    OSTX_NODISCARD ResultCode Begin(xls_file* wb);
    /// For a workbook that pages its cells to a swap file: the bytes its memory budget must
    /// have free, counting the pages in memory as free, for Begin to take its cells; 0 for any
    /// other workbook.
    static uint64_t PagedRoom(xls_file* wb);
    /// Whether the copies were taken (after Begin answered 0, until Keep() or Undo()).
    bool Active() const { return wb_ != nullptr; }
    /// The edit went through: the copies go.
    void Keep();
    /// Every sheet taken gets its cells back (a store that pages its cells keeps doing so); the
    /// dependency list is as it was, and until it is next built, any cell counts as used by
    /// some formula.
    void Undo();

private:
    struct Taken {
        xls_sheet_t* sheet;
        /// A plain store's copy; for a store that pages its cells, its entries alone (master
        /// set), whose records the mark keeps.
        gdw_cell_cache_t cells;
    };
    static void Drop(Taken& t);
    OSTX_NODISCARD ResultCode TakeEntries(gdw_cell_cache_t* cells, Taken* t);

    xls_file* wb_ = nullptr;
    gdw_cell_master_mark_t mark_{};
    std::vector<Taken> taken_;
    xls_sheet_t* head_sheet_ = nullptr;
    uint32_t head_pos_ = 0;
    xls_sheet_t* tail_sheet_ = nullptr;
    uint32_t tail_pos_ = 0;
    bool unkeyed_links_ = false;
};
