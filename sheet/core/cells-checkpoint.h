// All-or-nothing structural edits of a workbook in memory. Inserting or deleting rows, columns
// or a sheet moves cells, rewrites formulas in every sheet, rebuilds the dependency list and
// recalculates, and memory can run out at any of those steps, long after the first cell moved.
// So the edit first takes a copy of every sheet's cell store (records, values, and the
// dependency links the records carry) and of the list's ends; unless the edit is kept, the
// copies replace what the edit left, which needs no memory.
#pragma once

#include "core/result.h"
#include "sheet/core/cell-cache.h"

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

    /// Copies every sheet's cells. The sheets must stay (out of the list is fine) until Keep()
    /// or Undo(). kErrNoMemory, or the code of a page that cannot come back: nothing taken.
    /// A workbook that pages its cells may not have room for the copy (twice its records must
    /// fit in what its memory callbacks call available): the answer is then 0 with nothing
    /// taken (Active() false), and the edit goes on as it would without a checkpoint, since
    /// refusing it would refuse every structural edit of a workbook larger than its budget.
    OSTX_NODISCARD ResultCode Begin(xls_file* wb);
    /// Whether the copies were taken.
    bool Active() const { return wb_ != nullptr; }
    /// The edit went through: the copies go.
    void Keep();
    /// Every sheet taken gets its cells back (as a plain store, also where they were paged);
    /// the dependency list is as it was, and until it is next built, any cell counts as used
    /// by some formula.
    void Undo();

private:
    struct Taken {
        xls_sheet_t* sheet;
        gdw_cell_cache_t cells;
    };
    xls_file* wb_ = nullptr;
    std::vector<Taken> taken_;
    xls_sheet_t* head_sheet_ = nullptr;
    uint32_t head_pos_ = 0;
    xls_sheet_t* tail_sheet_ = nullptr;
    uint32_t tail_pos_ = 0;
    bool unkeyed_links_ = false;
};
