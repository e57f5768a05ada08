// The dependency list: every formula cell of a workbook in one singly linked list ordered so
// that each formula stands after the formulas it refers to, and every plain cell that a formula
// refers to linked to the first formula of that list that does (its first parent). A change to
// a cell recalculates the cell and walks the list from its link, recalculating each formula
// that refers to something already recalculated. The links live in the cell records; the list
// head and end, a scratch set of cells (in sorted runs) and per sheet a bound of the linked
// positions and a map of the cells that formulas of the list use live in the workbook's
// dep_global_t.
#pragma once

#include "core/result.h"
#include "sheet/core/base/xls-array.h"
#include "sheet/core/base/xls-expr-pos.h"
#include "sheet/core/workbook/cell-cache.h"
#include "sheet/core/workbook/xls-value.h"

#include <vector>

struct xls_file;
struct xls_pool;
struct xls_locale;

/// A sheet and a pinned cell record of it.
struct xls_cell_ptr {
    xls_sheet_t* sheet = nullptr;
    auto_value_t cell;
};

/// One member of the scratch set: a cell by its sheet and position. Members are not kept
/// pinned (a set can hold every formula of a workbook, more than a paged store keeps in
/// memory); a member's record is fetched, pinned, while it is used.
struct dep_set_entry_t {
    xls_sheet_t* sheet;
    uint32_t row;
    uint32_t col;
    /// Its position in the sheet's store when it was added.
    uint32_t position;
};

/// Most sorted runs the scratch set holds (each more than twice the next: log2 of its size).
constexpr uint32_t kDepSetMaxRuns = 34;
/// Rows of one block of a use map (a column's bits for 256 rows: four words).
constexpr uint32_t kDepUseBlockRows = 256;

/// Most cells a reference may cover and still be counted cell by cell in the use counts; a
/// larger one leaves the blocks it reaches uncounted.
constexpr uint32_t kDepCountedRectCells = 1024;
/// Most members the scratch set of a change may hold while its walk counts references.
constexpr uint32_t kDepCountedSetMax = 64;
/// A use count that has reached this stays there and means "not known".
constexpr uint8_t kDepUseCountUnknown = 0xFF;

/// Most references too large to count cell by cell that a sheet's use map counts by their
/// rectangles; past them such a reference leaves the blocks it reaches uncounted.
constexpr uint32_t kDepBigRefsMax = 64;

/// A reference too large to count cell by cell (a whole column, say), counted by its rectangle:
/// how many references of the list's formulas are exactly it.
struct dep_big_ref_t {
    int32_t first_row, first_col, last_row, last_col;
    uint32_t refs;
};

/// A use block that keeps no row of counts.
constexpr uint32_t kDepUseNoRow = UINT32_MAX;

/// One block of a use map: the key is block index (row / 256) * 256 + column.
struct dep_use_block_t {
    uint32_t key;
    /// The block's row of counts in its map's `counts` (kDepUseNoRow: none; every cell whose bit
    /// is set then counts `uniform` references, every other cell none). Formulas filled down a
    /// column give most blocks one count throughout, so most blocks keep no row once the list
    /// is built.
    uint32_t row;
    uint64_t bits[kDepUseBlockRows / 64];
    /// A reference too large to count cell by cell covers part of the block, or its row of
    /// counts could not be had.
    bool uncounted;
    uint8_t uniform;
};

/// The cells of one sheet that formulas of the list may refer to, a bit per cell, in blocks
/// made when a reference first reaches them. Blocks are appended in the order they are made
/// and found through an open-addressed hash of their keys, so making one costs the same in
/// any order. The map lives on the heap beside the scratch set, not in the cells' budget: a
/// whole column reaches 256 blocks, and under a budget squeezed to the pages a walk holds they
/// left no room to read a page back.
struct dep_use_map_t {
    /// A power of two of slots (at least twice the blocks): 0, or 1 + a block's index.
    uint32_t* slots;
    uint32_t slot_count;
    dep_use_block_t* blocks;
    uint32_t count;
    uint32_t capacity;
    /// Rows of kDepUseBlockRows counts, one per block that keeps one (dep_use_block_t::row):
    /// per cell, how many references of the list's formulas cover it: an upper bound, since a
    /// formula leaving the list leaves its references counted. A change walks the list only
    /// until the references to what it changed are all met. Kept on the heap beside the
    /// scratch set rather than in the cells' budget, whose pages it would otherwise push out;
    /// the rows of blocks whose counts turn out uniform go when the list is built.
    uint8_t* counts;
    uint32_t counts_rows;
    uint32_t counts_capacity;
    /// The large references, each counted once by its rectangle rather than per cell: a cell's
    /// count adds those that cover it. On the heap beside the counts.
    dep_big_ref_t* big;
    uint32_t big_count;
};

/// What the list follows per sheet.
struct dep_sheet_state_t {
    xls_sheet_t* sheet;
    /// One past the highest position a link has named since the list was last built:
    /// dep_shift_indices has nothing to do at or above it.
    uint32_t end;
    /// The cells formulas of the list may use, set from every reference of a formula as it
    /// enters the list and cleared only when the list is rebuilt: a cell whose bit is clear is
    /// used by no formula, so writing it needs no walk of the list.
    dep_use_map_t uses;
};

/// Per formula of the list, the formula before it (defined in dep-graph.cpp).
struct dep_prev_index_t;

/// Per-workbook globals of the dependency list.
struct dep_global_t {
    /// First formula of the list (null sheet: empty list).
    xls_sheet_t* head_sheet;
    uint32_t head_pos;
    /// Last formula of the list (null sheet: empty list): a formula that no formula of the
    /// list uses can go there without a walk.
    xls_sheet_t* tail_sheet;
    uint32_t tail_pos;
    /// The predecessor the last removal found (null: none): formulas removed in list order, as
    /// a paste taken back removes them, find theirs there without a walk from the head.
    xls_sheet_t* hint_sheet;
    uint32_t hint_pos;
    /// dep_set_entry_t in runs, each sorted by sheet, row, column; a new member extends the
    /// last run when it sorts after it, else is a run of its own, and the last run merges with
    /// the one before while that one is not longer, so an insert costs O(log n) amortized and a
    /// lookup a binary search per run. Empty between operations.
    xls_simple_array set;
    /// Lengths of the runs, first to last (decreasing).
    uint32_t runs[kDepSetMaxRuns];
    uint32_t run_count;
    /// Placement walks the last dep_init_master made over the cells (for measurement; one:
    /// each formula is placed as soon as what it needs is).
    uint32_t passes;
    /// Per-sheet bounds and use maps, sorted by sheet address (a binary search per lookup,
    /// with the last one found remembered).
    dep_sheet_state_t* sheets;
    uint32_t sheet_count;
    uint32_t sheet_capacity;
    uint32_t last_sheet;
    /// A sheet could not be followed (no memory): dep_shift_indices walks every cell.
    bool bounds_full;
    /// A link was set to a position that held no cell, so it has no target to find again: new
    /// cells move links by a walk until the list is next built.
    bool unkeyed_links;
    /// Any cell may be used: a formula refers through a defined name (whose target can change)
    /// or across sheets, or a map could not be made.
    bool uses_unknown;
    /// The workbook's memory callbacks (the use maps live in them).
    zuv_mem mem;
    /// Per formula of the list (by sheet, row and column), the formula before it: made by one
    /// walk of the list the first time a formula far from the head leaves or moves, kept up by
    /// every later insertion and removal, dropped when the list is rebuilt (null until then).
    /// An entry is checked against the records before it is believed (the formula it names
    /// must be a formula whose link names this one), so an entry gone stale costs a walk,
    /// never a wrong link. On the heap, beside the scratch set.
    dep_prev_index_t* prev;
    /// Walks of the list the index saved a removal or a move from (for measurement).
    uint64_t prev_hits;
};

/// A removal that walks the list further than this to find the formula before it makes the
/// index of predecessors.
constexpr uint32_t kDepPrevIndexWalk = 256;
/// Most cells the references of one formula may reach for a change to move it to the head of
/// the list (dep_link_cell_to_first_parent_expr).
constexpr uint32_t kDepMoveCells = 4096;

/// Growth step of the scratch set.
constexpr uint32_t kDepSetStep = 300;

/// The workbook's globals (made on first use through its memory callbacks); null for null or a
/// workbook they cannot be made for.
dep_global_t* xls_dep_global(xls_file* wb);
/// Releases the workbook's globals (workbook close).
void xls_dep_global_release(xls_file* wb);

void dep_init_globals(const xls_pool* pool, dep_global_t* global);
/// Frees the set.
void dep_destroy_globals(dep_global_t* global);

/// Rebuilds every link and the list from all cells. Formulas that refer to themselves or sit on
/// a cycle, and the formulas such a cycle refers to, are recorded as unsupported cells and left
/// out of the list.
OSTX_NODISCARD ResultCode dep_init_master(xls_file* wb);
/// Clears a cell's link and links it to the first formula of the list that refers to it. When
/// the formulas of the cell's own row hold every reference to the cell that the use counts
/// promise, and none of them refers to a formula, they move to the head of the list first (a
/// new number under formulas typed before it in any order then finds them, and its
/// recalculation meets them, without a walk of the list).
OSTX_NODISCARD ResultCode dep_link_cell_to_first_parent_expr(xls_file* wb, xls_sheet_t* sheet,
                                                             xls_cell_t* cell);
/// Inserts a formula cell (at cell-store position pos of its sheet) into the list after the
/// last formula it refers to, and links its plain precedents.
OSTX_NODISCARD ResultCode dep_insert_expression_into_list(xls_file* wb, xls_sheet_t* sheet,
                                                          xls_cell_t* cell, uint32_t pos);
/// Unlinks a formula from the list and relinks every plain cell whose first parent it was.
/// kErrCircularReference when it is not in the list and the workbook has unsupported cells,
/// else kErrFailed.
OSTX_NODISCARD ResultCode dep_remove_expression_from_list(xls_file* wb, xls_sheet_t* sheet,
                                                          xls_cell_t* cell);
/// The formulas of the list that stand in rect of sheet, in list order (a walk of the list
/// that ends once it has found wanted of them): removed in that order, each finds its
/// predecessor without a walk from the head.
OSTX_NODISCARD ResultCode dep_list_formulas_in(xls_file* wb, const xls_sheet_t* sheet,
                                               const cell_rect_t& rect, size_t wanted,
                                               std::vector<cell_t>* out);
/// Recalculates a cell (when it is a formula) and every formula that depends on it; *format
/// (may be null) receives the number-format text chosen for the cell's own result.
OSTX_NODISCARD ResultCode dep_recalc(xls_cell_ptr* cell, const uint16_t** format,
                                     const xls_locale* locale);
/// Recalculates every formula of the list in list order, but for a formula naming another
/// workbook's cells, which keeps the result the file holds unless it also holds a deleted
/// reference.
OSTX_NODISCARD ResultCode dep_recalc_all_expressions(xls_file* wb, const xls_locale* locale);
/// What an open does once the cells are read: dep_init_master, then
/// dep_recalc_all_expressions, each step told as it ends ("dependency-list", "recalculation").
OSTX_NODISCARD ResultCode dep_build_and_recalc_all(xls_file* wb, const xls_locale* locale);
/// Whether the formula value for the cell at where would close a cycle; *outOfOrder tells that
/// a dependent of the cell stands before the new formula's last precedent (the list must then
/// be rebuilt).
OSTX_NODISCARD ResultCode dep_check_for_circle(xls_file* wb, xls_apos_sheet where,
                                               const xls_value_t* value, bool* circular,
                                               bool* outOfOrder);
/// Adds delta to every link (and the head and end) that names the sheet at a position at or
/// above first, as the links read now: a walk of the workbook. A new cell needs no such walk:
/// dep_cell_inserted.
OSTX_NODISCARD ResultCode dep_shift_indices(xls_file* wb, xls_sheet_t* sheet, uint32_t first,
                                            int32_t delta);
/// After a new cell went in at pos of sheet: the head and end of the list move with it. Links
/// keep their targets' rows and columns and find them again when their records are handed out,
/// so no link is rewritten now (unless one was set to a position that held no cell: then every
/// link at or after pos is moved, as dep_shift_indices does).
OSTX_NODISCARD ResultCode dep_cell_inserted(xls_file* wb, xls_sheet_t* sheet, uint32_t pos);
/// Unlinks every formula of the sheet and relinks the plain cells of other sheets whose first
/// parent lay on it.
OSTX_NODISCARD ResultCode dep_delete_sheet(xls_file* wb, xls_sheet_t* sheet);

/// A circular reference.
constexpr ResultCode kErrCircularReference = 0x07371717;
