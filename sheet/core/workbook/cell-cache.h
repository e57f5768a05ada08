// The cell store of a sheet: cell records kept sorted by row, then column. Two modes, chosen
// when the sheet is made: a plain cache holds the records themselves in a blocked array; a
// paging cache holds 8-byte entries (row, column, page number, slot) and keeps the records in
// pages of kGdwCellsPerPage records owned by the workbook's master, which can write the least
// recently used pages to the swap file and free them, reading a page back when one of its cells
// is reached. Pages are small so that a miss reads and decodes little: a random read costs one
// short record, an in-order walk reads the file front to back.
//
// The pinning protocol: every call that hands out a cell raises its pin count; the caller
// lowers it (gdw_cell_unpin, or an auto_cell_t / auto_value_t) when done. A page holding a
// cell pinned by a caller never leaves memory; an unpinned cell pointer may dangle after any
// allocation through the workbook's memory callbacks. In a plain cache the records themselves
// move when a cell is inserted or removed before them: no pointer survives that.
#pragma once

#include "core/result.h"
#include "sheet/core/base/cell-blocks.h"
#include "sheet/core/base/zuv-mem.h"
#include "sheet/core/workbook/xls-value.h"

#include <cstddef>
#include <cstdint>

struct xls_pool;
struct xls_sheet_t;
struct swap_file_t;
struct gdw_cell_page_t;

/// Bits of xls_cell_t::flags owned by the cell store; the others belong to its users.
enum : uint8_t {
    /// Changed since its page was last written to the swap file.
    XLS_CELL_CHANGED = 0x04,
    /// Written to the swap file with that change.
    XLS_CELL_WRITTEN = 0x08,
    /// Content (value, cached result, format, position) changed since the cell's record was
    /// last read from or written to the workbook stream; a save rewrites only row blocks that
    /// hold such a cell. Links are no content: setting one leaves the bit alone.
    XLS_CELL_EDITED = 0x40,
    /// XLS_CELL_EDITED stands for a new cached result alone: a recalculation changed the result
    /// of a formula whose expression and format stayed as the stream holds them. Any other
    /// change clears it (gdw_cell_mark_changed), so a save may keep the record's formula and
    /// replace only its result.
    XLS_CELL_NEW_RESULT = 0x80,
};

/// A link's target row when none is known: the position is taken as it stands.
constexpr uint32_t kGdwNoLinkKey = 0xFFFFFFFF;

/// A link of the formula list: a sheet and a position in that sheet's cell cache.
///
/// A cell written before the target moves the target's position, and rewriting every such link
/// at each new cell would cost a walk of the workbook per cell typed. So a link also keeps the
/// row (here) and column (xls_cell_t::link_col) of the cell its position named when it was set,
/// and every handout of the record (gdw_cell_cache_access and the calls built on it) checks
/// that the position still holds that cell, searching for it again when not: whoever reads a
/// record's link reads its target's position as it is now.
struct xls_cell_link_t {
    xls_sheet_t* sheet;
    uint32_t position;
    uint32_t row = kGdwNoLinkKey;
};

/// One cell.
struct xls_cell_t {
    uint32_t col;
    uint32_t row;
    uint16_t xf;
    uint8_t flags;
    /// 0: a free slot of a page; 1: held by the cache alone; +1 per caller holding it.
    uint8_t pin;
    /// Column of the link's target (low 16 bits; see xls_cell_link_t) and the link's stamp.
    uint32_t link_col = 0;
    xls_cell_link_t link;
    xls_value_t value;
};

/// Records per page (a slot number fits in the entry's 16 bits).
constexpr uint32_t kGdwCellsPerPage = 128;
/// Page descriptors kept inside the master; later ones are allocated.
constexpr uint32_t kGdwPoolPages = 100;
/// A page never written to the swap file.
constexpr uint32_t kGdwNoSwapPosition = 0xFFFFFFFF;

/// One page of cell records.
struct gdw_cell_page_t {
    /// 1 while the content lives only in the swap file.
    uint8_t paged_out;
    /// Set for a descriptor allocated apart from the master's pool.
    uint8_t allocated;
    /// Slots used (at most kGdwCellsPerPage); removed cells stay as free slots.
    uint16_t used;
    /// The page's number in the master's page table (what entries name).
    uint32_t number;
    /// Records of the page; null while paged out.
    xls_cell_t* cells;
    /// While paged out: 1 when a live cell of the page carries XLS_CELL_EDITED (set when the
    /// page goes out), so that finding edited rows needs no page read back.
    uint8_t edited;
    /// Offset of the page's record in the swap file, kGdwNoSwapPosition until first written.
    uint32_t swap_position;
    /// Offset of an older record of the page that nothing needs any more (kGdwNoSwapPosition:
    /// none): a write that may not go over swap_position (a mark keeps that record) goes there
    /// when it fits, so that a page alternates between two records instead of the file growing
    /// by a page at each marked edit.
    uint32_t spare_position;
    /// While in memory: the heap its cells' values owned when they came into the page (formula
    /// nodes, texts), counted against the budget beside the page's records.
    uint32_t payload;
    /// Neighbours in the master's use order (next: used more recently).
    gdw_cell_page_t* next;
    gdw_cell_page_t* prev;
};

/// The owner of a workbook's cell pages (one per workbook that pages its cells).
struct gdw_cell_cache_master_t {
    swap_file_t* swap;
    gdw_cell_page_t pool[kGdwPoolPages];
    uint16_t pool_used;
    /// Every page in use order: first the pages out in the swap file, then, from
    /// first_resident on, the pages in memory from least to most recently used. Reaching a page
    /// after another one moves it to the end; paging one out moves it before first_resident: O(1)
    /// either way. A page read back from the file enters as the least recently used, so that a
    /// walk over more pages than fit sends out the pages it has passed, not those still ahead.
    gdw_cell_page_t* first;
    gdw_cell_page_t* last;
    gdw_cell_page_t* first_resident;
    /// Pages by number, so that an entry names its page in 32 bits.
    gdw_cell_page_t** pages;
    uint32_t page_count;
    uint32_t page_capacity;
    /// Pages in memory.
    uint32_t resident;
    /// The payloads of the pages in memory: a new page's buffer must find room in the budget
    /// beside them, so that what the pages' values own outside their records is held within the
    /// budget too, not on top of it.
    size_t payload;
    /// The page reached last: reaching it again does not reorder the list.
    gdw_cell_page_t* last_reached;
    /// The two pages read back from the swap file last (null: none, or gone out since). A walk
    /// stepping back and forth between them (onto the next page, and back for a cell the walk
    /// still refers to) leaves them where they entered, among the least recently used: they do
    /// not push out pages the walk has still ahead.
    gdw_cell_page_t* last_read;
    gdw_cell_page_t* prev_read;
    /// The page that receives new cells.
    gdw_cell_page_t* current;
    /// 1 after pages went out, cleared when a page comes back.
    uint8_t paged_out;
    /// The workbook's callbacks (page buffers and descriptors are allocated through them).
    const zuv_mem* mem;
    /// Whether the master uses the budget's arena (gdw_budget_mem_arena_acquire).
    bool arena;
    /// The callbacks that fail at the budget instead of paging out (what the paging walk
    /// retries with); mem itself when it carries no budget.
    const zuv_mem* strict_mem;
    /// The innermost mark in force (null: none): records it keeps are never written over.
    const struct gdw_cell_master_mark_t* mark;
    /// What this workbook registers as its memory-event hook.
    memory_event_global_t hook;
    /// Statistics: page records written to and read back from the swap file.
    uint64_t pages_written;
    uint64_t pages_read;
};

/// Rows a paging entry can hold (0 to 2^20 - 1: every row of a package sheet).
constexpr uint32_t kGdwEntryRows = uint32_t(1) << 20;
/// Page numbers a paging entry can hold (each page of kGdwCellsPerPage slots: 268M cells put in).
constexpr uint32_t kGdwEntryPages = uint32_t(1) << 21;
static_assert(kGdwCellsPerPage <= 128, "a slot number takes 7 bits of an entry");

/// An entry of a paging cache: the cell's position beside its page number and slot, so that
/// lookups compare without reaching the page. One 64-bit word: row (20 bits), column (16),
/// page (21), slot (7), the position highest, so that a sheet of a million cells keeps 8 MB of
/// entries within the budget, not 12.
struct gdw_cell_entry_t {
    uint64_t bits;

    uint32_t row() const { return uint32_t(bits >> 44); }
    uint32_t col() const { return uint32_t(bits >> 28) & 0xFFFF; }
    uint32_t page() const { return uint32_t(bits >> 7) & (kGdwEntryPages - 1); }
    uint32_t slot() const { return uint32_t(bits) & 0x7F; }
    /// row below kGdwEntryRows, col below 65,536 (the caller checks).
    void set_position(uint32_t row, uint32_t col) {
        bits = (bits & 0xFFFFFFF) | uint64_t(row) << 44 | uint64_t(col & 0xFFFF) << 28;
    }
    /// page below kGdwEntryPages, slot below kGdwCellsPerPage.
    void set_place(uint32_t page, uint32_t slot) {
        bits = (bits & ~uint64_t(0xFFFFFFF)) | uint64_t(page) << 7 | (slot & 0x7F);
    }
};
static_assert(sizeof(gdw_cell_entry_t) == 8, "an entry is one word");

/// A sheet's cells. master null: a plain cache (the blocks hold xls_cell_t); else the blocks
/// hold gdw_cell_entry_t.
struct gdw_cell_cache_t {
    gdw_cell_cache_master_t* master;
    gdw_cell_blocks_t cells;
    /// Where the last lookup ended: a lookup of the next cell in order (an append, a walk over a
    /// range) checks there first and needs no search. Only a hint; checked before use.
    mutable uint32_t hint;
    /// Rows (one bit each, 65,536 bits, allocated at the first mark) where a cell was inserted,
    /// removed or moved from or to since the tracking was last cleared: what a cell's own
    /// XLS_CELL_EDITED cannot tell. edited_all: every row counts as edited (the bits could not
    /// be had, or the caller asked for it).
    uint8_t* edited_rows;
    bool edited_all;
    /// How the sheet's file holds a formula's number result when not to the last bit (null:
    /// only an equal number is the same): two results this calls the same stand in the file
    /// as one text, so a recalculation from the one to the other leaves the record valid.
    bool (*same_number)(double held, double now);
};

/// An iterator: the cache and a position, -1 before the first cell.
struct gdw_cell_cache_it_t {
    gdw_cell_cache_t* cache;
    int32_t position;
};

// ---- Caches ----

/// The paging cache bound to master. kErrMissingObject for null arguments.
OSTX_NODISCARD ResultCode gdw_cell_cache_init(const xls_pool* pool, gdw_cell_cache_master_t* master,
                                              gdw_cell_cache_t* cache);
/// The plain cache.
OSTX_NODISCARD ResultCode gdw_cell_cache_init(const xls_pool* pool, gdw_cell_cache_t* cache);
uint32_t gdw_cell_cache_count(const gdw_cell_cache_t* cache);
/// Position of the cell at (row, col), or where it would be inserted. Never reaches a page
/// (*error, when given, is set to 0).
uint32_t gdw_cell_cache_find_pos(const gdw_cell_cache_t* cache, uint32_t col, uint32_t row,
                                 ResultCode* error);
/// The cell at (row, col), pinned, or null when there is none or its page cannot come back
/// (*error set then).
xls_cell_t* gdw_cell_cache_find_cell(gdw_cell_cache_t* cache, uint32_t col, uint32_t row,
                                     ResultCode* error);
/// Row and column of the cell at position without reaching its page; false past the end.
bool gdw_cell_cache_key_at(const gdw_cell_cache_t* cache, uint32_t position, uint32_t* col,
                           uint32_t* row);
/// The cell at position, pinned; null past the end or when its page cannot come back (*error
/// set then), or when the pin count would overflow (kErrFailed).
xls_cell_t* gdw_cell_cache_access(gdw_cell_cache_t* cache, uint32_t position, ResultCode* error);
/// The cell at position, pinned as gdw_cell_cache_access hands it out, and in *count how many
/// cells from it on (1 to limit) stand one after another in memory at the positions that
/// follow: first[i] is the cell at position + i. The first one's pin holds them all where they
/// are (a page with a pinned cell stays in memory) until it is given back; the others take no
/// pin of their own and are handed out only while their links hold as they stand, so that they
/// read as a handout of each would give them. For walks over consecutive cells that read them:
/// one reach of the page for the run. Null as gdw_cell_cache_access (then *count is 0).
xls_cell_t* gdw_cell_cache_access_run(gdw_cell_cache_t* cache, uint32_t position, uint32_t limit,
                                      uint32_t* count, ResultCode* error);
/// Inserts a copy of the record at position, taking over what its value owns (on success
/// only). The caller keeps the order. kErrFailed for a position past the count (or a paging
/// store's pages all numbered: kGdwEntryPages), kErrBadArgument for a column or row a paging
/// entry cannot hold (column above 65,535, row at or past kGdwEntryRows), kErrNoMemory.
OSTX_NODISCARD ResultCode gdw_cell_cache_insert(gdw_cell_cache_t* cache, uint32_t position,
                                                const xls_cell_t* cell);
/// Stores a copy of the record as gdw_cell_cache_insert does, at its place in row-then-column
/// order: a reader meeting cells in that order appends each one onto the current page and the
/// last block of the table without a search (and, while both have room, without allocating). A
/// cell that sorts before the last one goes to the place a search finds; kErrFailed when the
/// cache holds a cell at its row and column already. Other codes as for gdw_cell_cache_insert.
OSTX_NODISCARD ResultCode gdw_cell_cache_append(gdw_cell_cache_t* cache, const xls_cell_t* cell);
/// Gives the cell at position a new row and column (structural changes of a sheet): the
/// record and, with paging, its entry, which lookups compare. The caller keeps the order.
/// kErrFailed past the end, kErrBadArgument for a column or row a paging entry cannot hold; a page that
/// cannot come back gives its code.
OSTX_NODISCARD ResultCode gdw_cell_cache_set_position(gdw_cell_cache_t* cache, uint32_t position,
                                                      uint32_t col, uint32_t row);
/// Frees the cell's value and removes its entry (a page keeps the slot as a free slot).
/// kErrFailed for a position past the end; a page that cannot come back gives its code and
/// leaves the cell in place.
OSTX_NODISCARD ResultCode gdw_cell_cache_remove(gdw_cell_cache_t* cache, uint32_t position);
/// A deep copy of source (records, values and links, in order) into *copy, a plain cache over
/// the same memory callbacks (whatever source's mode). On failure (kErrNoMemory, or the code of
/// a page that cannot come back) *copy is left empty and source as it was.
OSTX_NODISCARD ResultCode gdw_cell_cache_copy(gdw_cell_cache_t* source, gdw_cell_cache_t* copy);
/// Frees the array (and, without paging, every cell's value) and zeroes the cache; null does
/// nothing. With paging the cells' values stay in their pages until the master goes.
void gdw_cell_cache_destroy(gdw_cell_cache_t* cache);

// ---- Iteration ----

void gdw_cell_cache_init_it(gdw_cell_cache_t* cache, gdw_cell_cache_it_t* it);
/// The next cell, pinned, or null at the end (or with *error set when its page could not
/// come back).
xls_cell_t* gdw_cell_cache_next_cell(gdw_cell_cache_it_t* it, ResultCode* error);
/// The previous cell, pinned (from -1 the last one), or null before the first.
xls_cell_t* gdw_cell_cache_prior_cell(gdw_cell_cache_it_t* it, ResultCode* error = nullptr);
/// prior when backwards, else next.
xls_cell_t* gdw_cell_cache_search(gdw_cell_cache_it_t* it, bool backwards,
                                  ResultCode* error = nullptr);

// ---- Pins and changes ----

/// Raises the pin count; false (nothing changed) at 255.
bool gdw_cell_pin(xls_cell_t* cell);
/// Lowers the pin count of a cell handed out by the cache; null is ignored.
void gdw_cell_unpin(xls_cell_t* cell);
/// Marks a record changed since its page was last written (it goes out again before its page
/// is freed), and its content edited (XLS_CELL_EDITED, not XLS_CELL_NEW_RESULT).
void gdw_cell_mark_changed(xls_cell_t* cell);

// ---- Edited rows (what a save of the workbook stream must rewrite) ----

/// Whether a cell of rows [first_row, end_row) was edited, inserted, removed or moved since
/// the tracking was cleared. Reaches no page: a paged-out page answers from its summary.
bool gdw_cell_cache_rows_edited(const gdw_cell_cache_t* cache, uint32_t first_row,
                                uint32_t end_row);
/// The first position at or after from whose cell may carry XLS_CELL_EDITED (as
/// gdw_cell_cache_edited_at tells) and sits above end_row; the count when none does. Reaches no
/// page and leaves the table's walking cursor where it was.
uint32_t gdw_cell_cache_next_edited(const gdw_cell_cache_t* cache, uint32_t from,
                                    uint32_t end_row = UINT32_MAX);
/// Whether the cell at position may carry XLS_CELL_EDITED: its own bit, or for a page in the
/// swap file the page's summary. Reaches no page.
bool gdw_cell_cache_edited_at(const gdw_cell_cache_t* cache, uint32_t position);
/// Whether row was marked as a whole (a cell inserted, removed or moved from or to it), what
/// the cells' own bits cannot tell; true while every row counts as edited.
bool gdw_cell_cache_row_marked(const gdw_cell_cache_t* cache, uint32_t row);
/// Forgets the row marks of [first_row, end_row) (the cells' own bits are cleared by whoever
/// writes them, with gdw_cell_clear_edited).
void gdw_cell_cache_clear_rows(gdw_cell_cache_t* cache, uint32_t first_row, uint32_t end_row);
/// Forgets every row mark (a sheet just read: the stream holds what the cells hold).
void gdw_cell_cache_clear_tracking(gdw_cell_cache_t* cache);
/// Counts every row as edited until the tracking is cleared.
void gdw_cell_cache_mark_all_edited(gdw_cell_cache_t* cache);
/// The cell's record is now in the stream as it stands.
void gdw_cell_clear_edited(xls_cell_t* cell);

// ---- Links ----

/// Row and column of the cell at position, like gdw_cell_cache_key_at, but leaving the table's
/// cursor where it was (a lookup aside from a walk does not slow the walk down).
bool gdw_cell_cache_peek_key(const gdw_cell_cache_t* cache, uint32_t position, uint32_t* col,
                             uint32_t* row);
/// Points the record's link at position of sheet (null: no link), keeping the row and column of
/// the cell found there as its target (none when the position holds no cell), and marks the
/// record changed. False when the link was already that: nothing changed, nothing marked.
bool gdw_cell_set_link(xls_cell_t* cell, xls_sheet_t* sheet, uint32_t position);
/// gdw_cell_set_link with the target's key already read (gdw_cell_cache_peek_key; row
/// kGdwNoLinkKey when the position holds no cell): many links set to one target share a lookup.
bool gdw_cell_set_link_keyed(xls_cell_t* cell, xls_sheet_t* sheet, uint32_t position,
                             uint32_t row, uint32_t col);
/// Brings the record's link to its target's current position (what every handout does).
void gdw_cell_refresh_link(xls_cell_t* cell);

// ---- The master ----

/// A zeroed master over the pool's callbacks and the swap file (may be null: then nothing can
/// go out). kErrMissingObject, kErrNoMemory.
OSTX_NODISCARD ResultCode gdw_cell_cache_master_init(const xls_pool* pool, swap_file_t* swap,
                                                     gdw_cell_cache_master_t** out);
/// Frees every page in memory with the values of its live cells, the allocated descriptors and
/// the master; clears the pointer. Null does nothing.
void gdw_cell_cache_master_destroy(gdw_cell_cache_master_t** master);
/// Allocates through mem; when that fails, pages out the least-used unpinned pages one at a
/// time and retries after each. Null when nothing more can go out (or a page write failed: the
/// budget's store_error tells it).
void* gdw_cell_cache_master_malloc(gdw_cell_cache_master_t* master, const zuv_mem* mem,
                                   size_t size);
void* gdw_cell_cache_master_realloc(gdw_cell_cache_master_t* master, const zuv_mem* mem,
                                    void* block, size_t size);
/// Pages out the least-used page that can go; kErrFailed when none can, a swap-file write
/// failure as reported (the page then stays in memory with its flags as before).
OSTX_NODISCARD ResultCode gdw_cell_cache_master_page_out_one(gdw_cell_cache_master_t* master);
/// What a failure under the master stands for: kErrNoMemory while pages could not go out
/// because the swap file could not be written (the budget's store_error) becomes that write's
/// code (kErrFileDiskFull for a full scratch disk); any other code, or a null master, as it is.
ResultCode gdw_cell_cache_master_failure(const gdw_cell_cache_master_t* master, ResultCode rc);
/// A page as it stood at a mark.
struct gdw_cell_page_mark_t {
    uint32_t swap_position;
    uint16_t used;
    uint8_t edited;
};

/// The master's pages as they stood at a mark (gdw_cell_cache_master_mark).
struct gdw_cell_master_mark_t {
    gdw_cell_cache_master_t* master;
    /// page_count entries, through the master's memory callbacks.
    gdw_cell_page_mark_t* pages;
    uint32_t page_count;
    uint16_t pool_used;
    gdw_cell_page_t* current;
    /// The mark in force before this one (null: none).
    const gdw_cell_master_mark_t* prev;
};

/// Writes every page in memory that holds what the swap file lacks (the pages stay in memory)
/// and notes where each page's record is; until the mark is released or rewound, no page is
/// written over its marked record (a changed page goes to its spare record or the file's end). The
/// stores' entry tables are the caller's to keep. kErrFailed without a swap file, kErrNoMemory, a
/// write's failure (nothing is marked then).
OSTX_NODISCARD ResultCode gdw_cell_cache_master_mark(gdw_cell_cache_master_t* master,
                                                     gdw_cell_master_mark_t* mark);
/// Forgets the mark (the innermost one in force): the pages stay as they are, and a marked
/// record a page has left becomes its spare.
void gdw_cell_cache_master_release_mark(gdw_cell_master_mark_t* mark);
/// Puts every page back as it stood at the mark, needing no memory: pages in memory are freed
/// with their values, unwritten, and read back from their marked records when next reached;
/// pages begun since the mark are dropped. Entries of the stores must be put back to what they
/// were at the mark as well. No caller may hold a cell pinned. The mark is released.
void gdw_cell_cache_master_rewind(gdw_cell_master_mark_t* mark);
/// Pages in memory and paged out, for statistics and tests.
void gdw_cell_cache_master_page_counts(const gdw_cell_cache_master_t* master, uint32_t* in_memory,
                                       uint32_t* paged_out);

// ---- Pinned holders ----

/// One-pointer holder of a pinned cell record. Copying or assigning pins the new record and
/// unpins the one held before; destruction and reset unpin.
class auto_cell_t {
public:
    auto_cell_t() = default;
    /// Takes over a pin already held (what the cache's lookups hand out).
    explicit auto_cell_t(xls_cell_t* pinned) : m_cell(pinned) {}
    auto_cell_t(const auto_cell_t& other);
    auto_cell_t(auto_cell_t&& other) noexcept : m_cell(other.m_cell) { other.m_cell = nullptr; }
    auto_cell_t& operator=(const auto_cell_t& other);
    auto_cell_t& operator=(auto_cell_t&& other) noexcept;
    ~auto_cell_t() { reset(); }

    /// Unpins and holds pinned (a pin already taken) instead.
    void adopt(xls_cell_t* pinned);
    void reset() { adopt(nullptr); }
    xls_cell_t* get() const { return m_cell; }
    xls_cell_t* operator->() const { return m_cell; }
    explicit operator bool() const { return m_cell != nullptr; }

protected:
    xls_cell_t* m_cell = nullptr;
};

/// A pinned cell whose value is replaced through set; every set marks the record changed.
class auto_value_t : public auto_cell_t {
public:
    using auto_cell_t::auto_cell_t;

    /// The held cell's value, or null.
    xls_value_t* value() const { return m_cell ? &m_cell->value : nullptr; }
    /// Frees the old cached result and makes the value a formula of expr (taken over) with
    /// cached as its result. A result the cell held already (same_number: as its sheet's file
    /// holds numbers) leaves the cell's record as valid as it was.
    void set(const xls_packed_expr_t* expr, const xls_basic_value_t* cached,
             bool (*same_number)(double, double) = nullptr);
    /// Frees the formula's expression and stores expr (taken over); kind and cached result
    /// stay.
    void set(const xls_packed_expr_t* expr);
    /// Frees the whole value and takes over *value.
    void set(const xls_value_t* value);
    /// Frees the value and makes it empty.
    void set();
};
