#include "sheet/core/workbook/cell-cache.h"

#include "sheet/core/base/ucs2-string.h"
#include "sheet/core/workbook/swap-file.h"
#include "sheet/core/workbook/wb-forms.h"
#include "sheet/core/workbook/xls-expr.h"

#include <atomic>
#include <cstring>

namespace {

// ---- Link stamps ----
//
// A link's column takes the low 16 bits of xls_cell_t::link_col; the high 16 bits hold the
// stamp of the moment its position was last known to hold its target (set, or found again).
// The stamp is the process's count of position changes: every change of which key a position
// of any store holds (an insert before the end, a removal, a move of a cell, a store dropped or
// rewound) counts one, so a link whose stamp is the current count still names its target and a
// handout needs no lookup. A change counts only when a stamp was taken since the last one, so
// a walk of many inserts with no handout between counts once. Past 16 bits no stamp is taken
// and every handout looks its target up again. Stamp 0 is never current. The count and the
// "taken since" bit share one word (count * 2 + bit) so that a stamp and a change on two
// threads cannot leave a stamp looking current after a change.
std::atomic<uint32_t> g_linkState{2};

constexpr uint32_t kLinkColMask = 0xFFFF;

// The stamp for a link checked now (0: none to take).
uint32_t TakeLinkStamp() {
    uint32_t s = g_linkState.load(std::memory_order_acquire);
    while (!(s & 1)) {
        if (g_linkState.compare_exchange_weak(s, s | 1, std::memory_order_acq_rel))
            break;
    }
    const uint32_t count = s >> 1;
    return count <= 0xFFFF ? count : 0;
}

// Whether a stamp is current: no position of any store changed since it was taken.
bool LinkStampCurrent(uint32_t stamp) {
    return stamp && stamp == g_linkState.load(std::memory_order_acquire) >> 1;
}

// Counts a change of which cell a position holds (it voids every stamp taken before).
void NotePositionsMoved() {
    uint32_t s = g_linkState.load(std::memory_order_acquire);
    while (s & 1) {
        if (g_linkState.compare_exchange_weak(s, ((s >> 1) + 1) << 1, std::memory_order_acq_rel))
            break;
    }
}

// Records per block of a sheet's table: a few kilobytes, so that an insert moves little and a
// block is one allocation. A paging table's block is as large as a page's records, so that the
// two share the budget's arena and a page sent out leaves room the table can grow into.
constexpr uint32_t kPlainPerBlock = 64;
constexpr uint32_t kPagingPerBlock =
    uint32_t(kGdwCellsPerPage * sizeof(xls_cell_t) / sizeof(gdw_cell_entry_t));
static_assert(kGdwCellsPerPage * sizeof(xls_cell_t) % sizeof(gdw_cell_entry_t) == 0,
              "a paging table's block holds a page's bytes exactly");

bool Paging(const gdw_cell_cache_t* cache) {
    return cache->master != nullptr;
}

// Sort keys: row, then column.
uint64_t Key(uint32_t row, uint32_t col) {
    return uint64_t(row) << 32 | col;
}

uint64_t EntryKey(const void* record) {
    const auto* e = static_cast<const gdw_cell_entry_t*>(record);
    return Key(e->row(), e->col());
}

uint64_t PlainKey(const void* record) {
    const auto* c = static_cast<const xls_cell_t*>(record);
    return Key(c->row, c->col);
}

gdw_cell_entry_t* Entry(const gdw_cell_cache_t* cache, uint32_t position) {
    return static_cast<gdw_cell_entry_t*>(gdw_cell_blocks_at(&cache->cells, position));
}

xls_cell_t* PlainCell(const gdw_cell_cache_t* cache, uint32_t position) {
    return static_cast<xls_cell_t*>(gdw_cell_blocks_at(&cache->cells, position));
}

gdw_cell_page_t* PageOf(const gdw_cell_cache_t* cache, const gdw_cell_entry_t* e) {
    return cache->master->pages[e->page()];
}

// Row and column of the cell at position, without reaching its page.
inline void KeyAt(const gdw_cell_cache_t* cache, uint32_t position, uint32_t* row, uint32_t* col) {
    if (Paging(cache)) {
        const gdw_cell_entry_t* e = Entry(cache, position);
        *row = e->row();
        *col = e->col();
    } else {
        const xls_cell_t* c = PlainCell(cache, position);
        *row = c->row;
        *col = c->col;
    }
}

// The first position whose cell sorts at or after (row, col): the first block whose last key
// does (from the table alone), then the place in that block.
uint32_t SearchBlocks(const gdw_cell_cache_t* cache, uint32_t row, uint32_t col) {
    const gdw_cell_blocks_t& s = cache->cells;
    const uint64_t key = Key(row, col);
    uint32_t lo = 0, hi = s.block_count;
    while (lo < hi) {
        const uint32_t mid = lo + (hi - lo) / 2;
        if (s.blocks[mid].last_key < key)
            lo = mid + 1;
        else
            hi = mid;
    }
    if (lo == s.block_count)
        return s.count;
    const gdw_cell_block_t& b = s.blocks[lo];
    uint32_t first = 0, last = b.count - 1; // the last record is known not to sort before
    const bool paging = Paging(cache);
    while (first < last) {
        const uint32_t mid = first + (last - first) / 2;
        const char* record = b.data + size_t(mid) * s.element_size;
        if ((paging ? EntryKey(record) : PlainKey(record)) < key)
            first = mid + 1;
        else
            last = mid;
    }
    const uint32_t start = gdw_cell_blocks_start(&s, lo);
    s.cursor_block = lo;
    s.cursor_start = start;
    return start + first;
}

// Restores a table's cursor and lookup hint when it goes: a lookup made aside (a link's target)
// leaves a walk over the table where it was.
class KeepCursor {
public:
    explicit KeepCursor(const gdw_cell_cache_t* cache)
        : m_cache(cache), m_block(cache->cells.cursor_block), m_start(cache->cells.cursor_start),
          m_hint(cache->hint) {}
    ~KeepCursor() {
        m_cache->cells.cursor_block = m_block;
        m_cache->cells.cursor_start = m_start;
        m_cache->hint = m_hint;
    }
    KeepCursor(const KeepCursor&) = delete;
    KeepCursor& operator=(const KeepCursor&) = delete;

private:
    const gdw_cell_cache_t* m_cache;
    uint32_t m_block;
    uint32_t m_start;
    uint32_t m_hint;
};

// Row and column of the cell at position (below the count), reached through the table's
// second cursor: lookups of links' targets leave the cursor of a walk where it is.
void KeyAside(const gdw_cell_cache_t* cache, uint32_t position, uint32_t* row, uint32_t* col) {
    const void* record = gdw_cell_blocks_peek(&cache->cells, position);
    if (Paging(cache)) {
        const auto* e = static_cast<const gdw_cell_entry_t*>(record);
        *row = e->row();
        *col = e->col();
    } else {
        const auto* c = static_cast<const xls_cell_t*>(record);
        *row = c->row;
        *col = c->col;
    }
}

bool HoldsKey(const gdw_cell_cache_t* cache, uint32_t position, uint32_t row, uint32_t col) {
    if (position >= cache->cells.count)
        return false;
    uint32_t r, c;
    KeyAside(cache, position, &r, &c);
    return r == row && c == col;
}

uint64_t KeyOf(const gdw_cell_cache_t* cache, uint32_t position) {
    uint32_t r, c;
    KeyAside(cache, position, &r, &c);
    return Key(r, c);
}

// The first position at or after which (row, col) sorts, searched from a position it was last
// seen at: new cells only push a cell towards the end, by as many as went in before it since, so
// steps doubling forward from there find it in O(log of that) (a search of the whole table when
// the cell at from already sorts after it).
uint32_t FindFrom(const gdw_cell_cache_t* cache, uint32_t from, uint32_t row, uint32_t col) {
    const uint32_t n = cache->cells.count;
    const uint64_t key = Key(row, col);
    if (from >= n || KeyOf(cache, from) >= key) {
        KeepCursor keep(cache);
        return SearchBlocks(cache, row, col);
    }
    // Known: key(lo - 1) < key; find hi with key(hi) >= key or hi == n.
    uint32_t lo = from + 1, hi = lo;
    for (uint32_t step = 1; hi < n && KeyOf(cache, hi) < key; step *= 2) {
        lo = hi + 1;
        hi = n - hi > step ? hi + step : n;
    }
    while (lo < hi) {
        const uint32_t mid = lo + (hi - lo) / 2;
        if (KeyOf(cache, mid) < key)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

void* MemAlloc(const zuv_mem* mem, size_t size) {
    return mem->alloc(mem->mem_ident, size);
}

void MemFree(const zuv_mem* mem, void* block) {
    if (block)
        mem->free(mem->mem_ident, block);
}

void* HookMalloc(gdw_cell_cache_master_t* master, size_t size) {
    return gdw_cell_cache_master_malloc(master, master->strict_mem, size);
}

void* HookRealloc(gdw_cell_cache_master_t* master, void* block, size_t size) {
    return gdw_cell_cache_master_realloc(master, master->strict_mem, block, size);
}

// ---- The page list ----

void Unlink(gdw_cell_cache_master_t* m, gdw_cell_page_t* p) {
    if (m->first_resident == p)
        m->first_resident = p->next;
    (p->prev ? p->prev->next : m->first) = p->next;
    (p->next ? p->next->prev : m->last) = p->prev;
    p->next = p->prev = nullptr;
}

void InsertAfter(gdw_cell_cache_master_t* m, gdw_cell_page_t* after, gdw_cell_page_t* p) {
    p->prev = after;
    p->next = after ? after->next : m->first;
    (p->next ? p->next->prev : m->last) = p;
    (after ? after->next : m->first) = p;
}

// A page in memory becomes the most recently used.
void MakeMostRecent(gdw_cell_cache_master_t* m, gdw_cell_page_t* p) {
    if (m->last != p) {
        Unlink(m, p);
        InsertAfter(m, m->last, p);
    }
    // A page back from the file when none was in memory (the last page, yet paged out).
    if (!m->first_resident)
        m->first_resident = p;
}

// A page back from the file comes first among the pages in memory: it goes out again next
// unless it is reached again after another page.
void MakeLeastRecent(gdw_cell_cache_master_t* m, gdw_cell_page_t* p) {
    Unlink(m, p);
    InsertAfter(m, m->first_resident ? m->first_resident->prev : m->last, p);
    m->first_resident = p;
}

// A page that went out joins the others out, before the pages in memory.
void MoveAmongPagedOut(gdw_cell_cache_master_t* m, gdw_cell_page_t* p) {
    if (m->first_resident == p) {
        m->first_resident = p->next;
        return;
    }
    gdw_cell_page_t* before = m->first_resident;
    Unlink(m, p);
    InsertAfter(m, before ? before->prev : m->last, p);
}

size_t PageBytes() {
    return size_t(kGdwCellsPerPage) * sizeof(xls_cell_t);
}

ResultCode PageBuffer(gdw_cell_cache_master_t* m, xls_cell_t** out);

// What one heap block of `size` bytes takes: the allocator's word before it, rounded up to 16.
size_t HeapBlock(size_t size) {
    return (size + 8 + 15) & ~size_t(15);
}

size_t TextBytes(const uint16_t* text) {
    return text ? HeapBlock((ucs2_len(text) + 1) * sizeof(uint16_t)) : 0;
}

size_t BasicBytes(const xls_basic_value_t& b) {
    if (b.kind == XLS_BASIC_STRING)
        return b.string && !gdw_value_is_sst_str(b.string) ? TextBytes(b.string) : 0;
    if (b.kind != XLS_BASIC_ARRAY || !b.array.elements || b.array.rows <= 0)
        return 0;
    const size_t count = size_t(b.array.rows) * b.array.columns;
    size_t bytes = HeapBlock(count * sizeof(xls_basic_value_t));
    for (size_t i = 0; i < count; ++i)
        bytes += BasicBytes(b.array.elements[i]);
    return bytes;
}

// The heap a value owns outside its record, as the allocator counts it. Nested constants are
// followed as deep as expressions nest (each level is a node's own constant).
size_t PayloadBytes(const xls_value_t& v, int depth = 0) {
    switch (v.kind) {
    case XLS_VALUE_PLAIN:
        return BasicBytes(v.basic);
    case XLS_VALUE_RANGE:
        return v.range ? HeapBlock(sizeof(xls_range_ref_t)) : 0;
    case XLS_VALUE_FORMULA: {
        const xls_packed_expr_t& e = v.formula.expr;
        size_t bytes = BasicBytes(v.formula.cached);
        if (e.flags & XLS_EXPR_UNPARSED)
            return bytes + ((e.flags & XLS_EXPR_ARRAY) ? 0 : TextBytes(e.text));
        if (!e.nodes || !e.count)
            return bytes;
        bytes += HeapBlock(size_t(e.count) * sizeof(xls_expr_t));
        for (uint16_t i = 0; i < e.count; ++i) {
            const xls_expr_t& n = e.nodes[i];
            if ((n.op == XLS_OP_CONSTANT || n.op == XLS_OP_ARRAY) && depth < kXlsExprMaxNesting)
                bytes += PayloadBytes(n.u.value, depth + 1);
            else if (n.op == XLS_OP_FUNC && n.u.func.count > kXlsExprInlineParams)
                bytes += HeapBlock(size_t(n.u.func.count) * sizeof(uint16_t));
        }
        return bytes;
    }
    default:
        return 0;
    }
}

// Whether the value owns heap: anything to free, any payload (most cells hold a number).
bool OwnsMemory(const xls_value_t& v) {
    if (v.kind != XLS_VALUE_PLAIN)
        return true;
    return v.basic.kind == XLS_BASIC_STRING || v.basic.kind == XLS_BASIC_ARRAY;
}

// Counts `bytes` more of a page's payload (saturating: a page holds at most a few megabytes).
void Charge(gdw_cell_cache_master_t* m, gdw_cell_page_t* p, size_t bytes) {
    const size_t room = UINT32_MAX - p->payload;
    if (bytes > room)
        bytes = room;
    p->payload += uint32_t(bytes);
    m->payload += bytes;
}

// A page leaves memory: its payload no longer counts.
void Discharge(gdw_cell_cache_master_t* m, gdw_cell_page_t* p) {
    m->payload -= p->payload < m->payload ? p->payload : m->payload;
    p->payload = 0;
}

// Brings a paged-out page back and counts the use.
ResultCode ReachPage(gdw_cell_cache_master_t* m, gdw_cell_page_t* p) {
    if (p->paged_out) {
        if (!m->swap)
            return kErrFailed;
        xls_cell_t* cells = nullptr;
        OSTX_TRY(PageBuffer(m, &cells));
        ResultCode rc = swap_file_read(m->swap, p->swap_position, cells, p->used);
        if (rc != kResultOk) {
            MemFree(m->mem, cells);
            return rc;
        }
        std::memset(static_cast<void*>(cells + p->used), 0,
                    (kGdwCellsPerPage - p->used) * sizeof(xls_cell_t));
        p->cells = cells;
        p->paged_out = 0;
        p->payload = 0;
        for (uint32_t i = 0; i < p->used; ++i)
            if (cells[i].pin != 0 && OwnsMemory(cells[i].value))
                Charge(m, p, PayloadBytes(cells[i].value));
        m->paged_out = 0;
        ++m->resident;
        ++m->pages_read;
        MakeLeastRecent(m, p);
        m->last_reached = p;
        if (m->last_read != p)
            m->prev_read = m->last_read;
        m->last_read = p;
        return kResultOk;
    }
    if (m->last_reached != p) {
        // A step between the two pages read back last is the walk that read them going on,
        // not a use again: both stay where they entered.
        const bool stepBack =
            m->last_reached && ((p == m->prev_read && m->last_reached == m->last_read) ||
                                (p == m->last_read && m->last_reached == m->prev_read));
        if (!stepBack)
            MakeMostRecent(m, p);
        m->last_reached = p;
    }
    return kResultOk;
}

bool HasCallerPin(const gdw_cell_page_t* p) {
    for (uint32_t i = 0; i < p->used; ++i)
        if (p->cells[i].pin > 1)
            return true;
    return false;
}

bool NeedsWrite(const gdw_cell_page_t* p) {
    if (p->swap_position == kGdwNoSwapPosition)
        return true;
    for (uint32_t i = 0; i < p->used; ++i) {
        uint8_t f = p->cells[i].flags;
        if ((f & XLS_CELL_CHANGED) && !(f & XLS_CELL_WRITTEN))
            return true;
    }
    return false;
}

// Whether a mark in force keeps the page's record at position.
bool Marked(const gdw_cell_cache_master_t* m, const gdw_cell_page_t* p, uint32_t position) {
    for (const gdw_cell_master_mark_t* k = m->mark; k; k = k->prev)
        if (p->number < k->page_count && k->pages[p->number].swap_position == position)
            return true;
    return false;
}

// Writes a page in memory to the file when it holds what the file lacks; it stays in memory.
// A record a mark keeps is not written over: the page goes to its spare record instead (or to
// the end), and a record it leaves that nothing keeps becomes its spare. The record may wait in
// the swap file's memory (read back from there) unless through asks for it in the file now.
ResultCode WritePage(gdw_cell_cache_master_t* m, gdw_cell_page_t* p, bool through = false) {
    if (!NeedsWrite(p))
        return kResultOk;
    for (uint32_t i = 0; i < p->used; ++i)
        if (p->cells[i].flags & XLS_CELL_CHANGED)
            p->cells[i].flags |= XLS_CELL_WRITTEN;
    const uint32_t old = p->swap_position;
    const bool kept = old != kGdwNoSwapPosition && Marked(m, p, old);
    uint32_t position = old;
    if (kept)
        position = p->spare_position != kGdwNoSwapPosition && !Marked(m, p, p->spare_position)
                       ? p->spare_position
                       : kGdwNoSwapPosition;
    ResultCode rc = through ? swap_file_write_through(m->swap, &position, p->cells, p->used)
                            : swap_file_write(m->swap, &position, p->cells, p->used);
    if (rc != kResultOk) {
        // What the file holds of this page cannot be trusted: write it whole next time.
        for (uint32_t i = 0; i < p->used; ++i)
            if (p->cells[i].flags & XLS_CELL_CHANGED)
                p->cells[i].flags &= uint8_t(~XLS_CELL_WRITTEN);
        if (gdw_budget_mem_t* bm = gdw_budget_mem_from(m->mem))
            bm->store_error = rc;
        return rc;
    }
    if (gdw_budget_mem_t* bm = gdw_budget_mem_from(m->mem))
        bm->store_error = kResultOk;
    if (kept) {
        if (position == p->spare_position)
            p->spare_position = kGdwNoSwapPosition;
    } else if (old != kGdwNoSwapPosition && position != old) {
        // Outgrown, and no mark keeps the old record: its room serves the next record that
        // needs it rather than the file growing by a page each time.
        swap_file_release(m->swap, old);
    }
    p->swap_position = position;
    ++m->pages_written;
    return kResultOk;
}

// Whether a live cell of a page in memory carries XLS_CELL_EDITED.
uint8_t PageEdited(const gdw_cell_page_t* p) {
    for (uint32_t i = 0; i < p->used; ++i)
        if (p->cells[i].pin != 0 && (p->cells[i].flags & XLS_CELL_EDITED))
            return 1;
    return 0;
}

// The page number's bits in an entry (gdw_cell_entry_t::page).
constexpr uint64_t kEntryPageBits = uint64_t(kGdwEntryPages - 1) << 7;

// Whether a slot of a page in memory, live or free, carries XLS_CELL_EDITED: false tells that
// no cell of the page does.
bool AnySlotEdited(const gdw_cell_page_t* p) {
    uint32_t any = 0, any2 = 0;
    uint32_t i = 0;
    for (; i + 2 <= p->used; i += 2) {
        any |= p->cells[i].flags;
        any2 |= p->cells[i + 1].flags;
    }
    if (i < p->used)
        any |= p->cells[i].flags;
    return ((any | any2) & XLS_CELL_EDITED) != 0;
}

// Writes the page when it holds what the file lacks, then frees its records (or, with keep,
// hands their buffer over instead of freeing it).
ResultCode PageOut(gdw_cell_cache_master_t* m, gdw_cell_page_t* p, xls_cell_t** keep = nullptr,
                   bool through = false) {
    OSTX_TRY(WritePage(m, p, through));
    p->edited = PageEdited(p);
    for (uint32_t i = 0; i < p->used; ++i) {
        xls_cell_t* c = &p->cells[i];
        if (c->pin == 1 && OwnsMemory(c->value))
            xls_free_value(&c->value);
    }
    if (keep)
        *keep = p->cells;
    else
        MemFree(m->mem, p->cells);
    Discharge(m, p);
    p->cells = nullptr;
    p->paged_out = 1;
    --m->resident;
    if (m->last_reached == p)
        m->last_reached = nullptr;
    if (m->last_read == p)
        m->last_read = nullptr;
    if (m->prev_read == p)
        m->prev_read = nullptr;
    MoveAmongPagedOut(m, p);
    return kResultOk;
}

// The buffer for a page's records. When the budget has no room for one beside the payloads of
// the pages in memory (the cells' own heap counts as theirs), the least used pages that can go go
// out now until there is, and the first one's buffer is taken over: the allocation would send
// pages out through the budget's hook anyway, and freeing a buffer only to allocate one of the
// same size again churns the heap. More than one goes when other allocations of the budget (the
// sheets' entry tables) grew into the pages' room since the last page came in. kErrNoMemory as
// the allocation would answer; a page that could not be written gives the swap file's code (a
// full scratch disk is not a lack of memory, and the user must hear which it is).
ResultCode PageBuffer(gdw_cell_cache_master_t* m, xls_cell_t** out) {
    const gdw_budget_mem_t* bm = gdw_budget_mem_from(m->mem);
    const size_t bytes = PageBytes();
    if (m->swap && bm && bm->budget && bm->hook == &m->hook) {
        // Whether the pages with a buffer still to come (need: its size) overrun the budget.
        auto over = [&](size_t need) {
            return need > bm->budget || bm->held > bm->budget - need ||
                   m->payload > bm->budget - need - bm->held;
        };
        xls_cell_t* taken = nullptr;
        // A page larger than the whole budget takes one page's buffer, as any allocation would.
        auto overrun = [&] { return taken ? bytes <= bm->budget && over(0) : over(bytes); };
        ResultCode failed = kResultOk;
        auto out_goes = [&](gdw_cell_page_t* p) {
            failed = PageOut(m, p, taken ? nullptr : &taken);
            if (failed != kResultOk) {
                MemFree(m->mem, taken);
                return false;
            }
            m->paged_out = 1;
            return true;
        };
        // The page reached last stays while another can go: a walk reading the next page
        // still refers back to the one it is leaving (a row's formulas on one page, the row's
        // numbers at the end of the page before), which entered as least recently used and
        // would otherwise go first and be read again at once.
        gdw_cell_page_t* spared = nullptr;
        gdw_cell_page_t* p = m->first_resident;
        while (p && overrun()) {
            gdw_cell_page_t* next = p->next;
            if (p == m->last_reached)
                spared = p;
            else if (!HasCallerPin(p) && !out_goes(p))
                return failed;
            p = next;
        }
        if (spared && overrun() && !HasCallerPin(spared) && !out_goes(spared))
            return failed;
        if (taken) {
            *out = taken;
            return kResultOk;
        }
    }
    *out = static_cast<xls_cell_t*>(MemAlloc(m->mem, bytes));
    return *out ? kResultOk : kErrNoMemory;
}

// Room for one more page in the page table.
ResultCode ReservePageNumber(gdw_cell_cache_master_t* m) {
    if (m->page_count >= kGdwEntryPages)
        return kErrFailed;
    if (m->page_count < m->page_capacity)
        return kResultOk;
    const uint32_t capacity = m->page_capacity ? m->page_capacity * 2 : 64;
    void* grown = m->mem->realloc(m->mem->mem_ident, m->pages, sizeof(void*) * capacity);
    if (!grown)
        return kErrNoMemory;
    m->pages = static_cast<gdw_cell_page_t**>(grown);
    m->page_capacity = capacity;
    return kResultOk;
}

ResultCode NewPage(gdw_cell_cache_master_t* m, gdw_cell_page_t** out) {
    OSTX_TRY(ReservePageNumber(m));
    gdw_cell_page_t* p;
    bool allocated = false;
    if (m->pool_used < kGdwPoolPages) {
        p = &m->pool[m->pool_used];
    } else {
        p = static_cast<gdw_cell_page_t*>(MemAlloc(m->mem, sizeof(gdw_cell_page_t)));
        if (!p)
            return kErrNoMemory;
        allocated = true;
    }
    xls_cell_t* cells = nullptr;
    if (const ResultCode rc = PageBuffer(m, &cells); rc != kResultOk) {
        if (allocated)
            MemFree(m->mem, p);
        return rc;
    }
    if (!allocated)
        ++m->pool_used;
    std::memset(static_cast<void*>(p), 0, sizeof(*p));
    // No slot at or past `used` is ever read: each is written whole as a cell takes it.
    p->cells = cells;
    p->swap_position = kGdwNoSwapPosition;
    p->spare_position = kGdwNoSwapPosition;
    p->allocated = allocated ? 1 : 0;
    p->number = m->page_count;
    m->pages[m->page_count++] = p;
    ++m->resident;
    InsertAfter(m, m->last, p);
    if (!m->first_resident)
        m->first_resident = p;
    m->current = p;
    *out = p;
    return kResultOk;
}

constexpr uint32_t kTrackedRows = 65536;

// A cell came to, left or moved from a row: what the cells' own bits cannot show.
void MarkRow(gdw_cell_cache_t* cache, uint32_t row) {
    if (cache->edited_all)
        return;
    if (row >= kTrackedRows) {
        cache->edited_all = true;
        return;
    }
    if (!cache->edited_rows) {
        const zuv_mem* mem = cache->cells.mem;
        void* bits = mem ? MemAlloc(mem, kTrackedRows / 8) : nullptr;
        if (!bits) {
            cache->edited_all = true;
            return;
        }
        std::memset(bits, 0, kTrackedRows / 8);
        cache->edited_rows = static_cast<uint8_t*>(bits);
    }
    cache->edited_rows[row >> 3] = uint8_t(cache->edited_rows[row >> 3] | (1u << (row & 7)));
}

bool CellEdited(const gdw_cell_cache_t* cache, uint32_t position) {
    if (!Paging(cache))
        return (PlainCell(cache, position)->flags & XLS_CELL_EDITED) != 0;
    const gdw_cell_entry_t* e = Entry(cache, position);
    const gdw_cell_page_t* page = PageOf(cache, e);
    if (page->paged_out)
        return page->edited != 0;
    return (page->cells[e->slot()].flags & XLS_CELL_EDITED) != 0;
}

void CacheSetError(ResultCode* error, ResultCode rc) {
    if (error)
        *error = rc;
}

} // namespace

// ---- Caches ----

ResultCode gdw_cell_cache_init(const xls_pool* pool, gdw_cell_cache_master_t* master,
                               gdw_cell_cache_t* cache) {
    if (!pool || !master || !cache)
        return kErrMissingObject;
    *cache = gdw_cell_cache_t{};
    cache->master = master;
    gdw_cell_blocks_init(&cache->cells, &pool->mem, sizeof(gdw_cell_entry_t), kPagingPerBlock,
                         EntryKey);
    return kResultOk;
}

ResultCode gdw_cell_cache_init(const xls_pool* pool, gdw_cell_cache_t* cache) {
    if (!pool || !cache)
        return kErrMissingObject;
    *cache = gdw_cell_cache_t{};
    gdw_cell_blocks_init(&cache->cells, &pool->mem, sizeof(xls_cell_t), kPlainPerBlock, PlainKey);
    return kResultOk;
}

uint32_t gdw_cell_cache_count(const gdw_cell_cache_t* cache) {
    return cache ? cache->cells.count : 0;
}

namespace {

// The sort key of the record at position (below the count).
[[gnu::always_inline]] inline uint64_t PosKey(const gdw_cell_cache_t* cache, uint32_t position) {
    const void* record = gdw_cell_blocks_at(&cache->cells, position);
    return Paging(cache) ? EntryKey(record) : PlainKey(record);
}

// Position of the cell at (row, col), or where it would be inserted; *exact tells whether a
// cell is there. The next cell in order (an append, a walk over a range) is the last lookup's
// place or the one after it: its neighbours bracket the key, and the key found there answers
// *exact without reading the record again.
uint32_t FindPos(const gdw_cell_cache_t* cache, uint32_t col, uint32_t row, bool* exact) {
    const uint32_t n = cache->cells.count;
    const uint64_t key = Key(row, col);
    const uint32_t h = cache->hint;
    if (h < n) {
        const uint64_t at = PosKey(cache, h);
        if (at < key) {
            if (h + 1 == n) {
                cache->hint = n;
                *exact = false;
                return n;
            }
            const uint64_t next = PosKey(cache, h + 1);
            if (next >= key) {
                cache->hint = h + 1;
                *exact = next == key;
                return h + 1;
            }
        } else if (h == 0 || PosKey(cache, h - 1) < key) {
            *exact = at == key;
            return h;
        }
    } else if (n && cache->cells.blocks[cache->cells.block_count - 1].last_key < key) {
        cache->hint = n;
        *exact = false;
        return n;
    }
    const uint32_t pos = SearchBlocks(cache, row, col);
    cache->hint = pos;
    *exact = pos < n && PosKey(cache, pos) == key;
    return pos;
}

} // namespace

uint32_t gdw_cell_cache_find_pos(const gdw_cell_cache_t* cache, uint32_t col, uint32_t row,
                                 ResultCode* error) {
    CacheSetError(error, kResultOk);
    if (!cache)
        return 0;
    bool exact = false;
    return FindPos(cache, col, row, &exact);
}

bool gdw_cell_cache_key_at(const gdw_cell_cache_t* cache, uint32_t position, uint32_t* col,
                           uint32_t* row) {
    if (!cache || position >= cache->cells.count)
        return false;
    uint32_t r, c;
    KeyAt(cache, position, &r, &c);
    if (col)
        *col = c;
    if (row)
        *row = r;
    return true;
}

xls_cell_t* gdw_cell_cache_find_cell(gdw_cell_cache_t* cache, uint32_t col, uint32_t row,
                                     ResultCode* error) {
    CacheSetError(error, kResultOk);
    if (!cache)
        return nullptr;
    bool exact = false;
    const uint32_t pos = FindPos(cache, col, row, &exact);
    return exact ? gdw_cell_cache_access(cache, pos, error) : nullptr;
}

namespace {

// The handout's ways out of its common case: a page to bring back or to count a use of, a pin
// count at its limit, a link whose target may have moved. Apart, so that the common case (the
// page reached last, a link known to hold) keeps to a few registers and no call.
[[gnu::noinline]] xls_cell_t* AccessSlow(gdw_cell_cache_t* cache, uint32_t position,
                                         ResultCode* error) {
    xls_cell_t* cell;
    if (Paging(cache)) {
        const gdw_cell_entry_t* e = Entry(cache, position);
        gdw_cell_page_t* page = PageOf(cache, e);
        if (page != cache->master->last_reached) {
            ResultCode rc = ReachPage(cache->master, page);
            if (rc != kResultOk) {
                CacheSetError(error, rc);
                return nullptr;
            }
        }
        cell = &page->cells[e->slot()];
    } else {
        cell = PlainCell(cache, position);
    }
    if (!gdw_cell_pin(cell)) {
        CacheSetError(error, kErrFailed);
        return nullptr;
    }
    gdw_cell_refresh_link(cell);
    return cell;
}

} // namespace

xls_cell_t* gdw_cell_cache_access(gdw_cell_cache_t* cache, uint32_t position, ResultCode* error) {
    CacheSetError(error, kResultOk);
    if (!cache || position >= cache->cells.count)
        return nullptr;
    // The page reached last is in memory (it is forgotten as it goes out) and reaching it
    // again changes nothing: most handouts of a walk stay on one page.
    if (Paging(cache)) {
        const gdw_cell_entry_t e = *Entry(cache, position);
        gdw_cell_page_t* page = cache->master->pages[e.page()];
        if (page == cache->master->last_reached) {
            xls_cell_t* cell = &page->cells[e.slot()];
            const xls_cell_link_t& link = cell->link;
            if (cell->pin != 0xFF && (!link.sheet || link.row == kGdwNoLinkKey ||
                                      LinkStampCurrent(cell->link_col >> 16))) {
                ++cell->pin;
                return cell;
            }
        }
    }
    return AccessSlow(cache, position, error);
}

namespace {

// Whether a handout could give the cell as it stands: its link, if any, is known to hold (its
// stamp is `now`, the current one: LinkStampCurrent with the count read once for a run).
[[gnu::always_inline]] inline bool HandoutLinkHolds(const xls_cell_t& cell, uint32_t now) {
    const uint32_t stamp = cell.link_col >> 16;
    return !cell.link.sheet || cell.link.row == kGdwNoLinkKey || (stamp && stamp == now);
}

} // namespace

xls_cell_t* gdw_cell_cache_access_run(gdw_cell_cache_t* cache, uint32_t position, uint32_t limit,
                                      uint32_t* count, ResultCode* error) {
    *count = 0;
    xls_cell_t* first = gdw_cell_cache_access(cache, position, error);
    if (!first)
        return nullptr;
    // The records of the positions that follow in the same block of the table: a paging
    // store's entries name the slots after the first one's on its page, a plain store's
    // records are the cells themselves.
    uint32_t offset = 0;
    const uint32_t block = gdw_cell_blocks_locate(&cache->cells, position, &offset);
    uint32_t n = cache->cells.blocks[block].count - offset;
    if (n > limit)
        n = limit;
    uint32_t i = 1;
    const uint32_t now = g_linkState.load(std::memory_order_acquire) >> 1;
    if (Paging(cache)) {
        const auto* e =
            reinterpret_cast<const gdw_cell_entry_t*>(cache->cells.blocks[block].data) + offset;
        // Page and slot are the entry's low 28 bits: a slot further on the same page is the
        // first one's place plus the distance, below the page's last slot.
        const uint32_t slot = e[0].slot();
        if (n > kGdwCellsPerPage - slot)
            n = kGdwCellsPerPage - slot;
        const uint64_t place = e[0].bits & 0xFFFFFFF;
        while (i < n && (e[i].bits & 0xFFFFFFF) == place + i && HandoutLinkHolds(first[i], now))
            ++i;
    } else {
        while (i < n && HandoutLinkHolds(first[i], now))
            ++i;
    }
    *count = i;
    return first;
}

ResultCode gdw_cell_cache_insert(gdw_cell_cache_t* cache, uint32_t position,
                                 const xls_cell_t* cell) {
    if (!cache || !cell)
        return kErrMissingObject;
    MarkRow(cache, cell->row);
    if (position > cache->cells.count)
        return kErrFailed;
    // A cell before the end moves every position after it.
    if (position < cache->cells.count)
        NotePositionsMoved();
    if (!Paging(cache)) {
        OSTX_TRY(gdw_cell_blocks_insert(&cache->cells, position, cell));
        PlainCell(cache, position)->pin = 1;
        return kResultOk;
    }
    if (cell->col > 0xFFFF || cell->row >= kGdwEntryRows)
        return kErrBadArgument;
    gdw_cell_cache_master_t* m = cache->master;
    // The entry first: growing the array may page out the current page, which is then
    // replaced below rather than written into.
    const gdw_cell_entry_t blank{};
    if (const ResultCode rc = gdw_cell_blocks_insert(&cache->cells, position, &blank);
        rc != kResultOk)
        return gdw_cell_cache_master_failure(m, rc);
    gdw_cell_page_t* page = m->current;
    if (!page || page->paged_out || page->used >= kGdwCellsPerPage) {
        ResultCode rc = NewPage(m, &page);
        if (rc != kResultOk) {
            gdw_cell_blocks_remove(&cache->cells, position);
            return rc;
        }
    }
    uint16_t slot = page->used++;
    xls_cell_t* stored = &page->cells[slot];
    *stored = *cell;
    stored->pin = 1;
    if (OwnsMemory(stored->value))
        Charge(m, page, PayloadBytes(stored->value));
    // New content: the page's record must be written again before the page can go.
    stored->flags = uint8_t((stored->flags | XLS_CELL_CHANGED) & ~XLS_CELL_WRITTEN);
    gdw_cell_entry_t* e = Entry(cache, position);
    e->set_place(page->number, slot);
    e->set_position(cell->row, cell->col);
    gdw_cell_blocks_rekey(&cache->cells, position);
    MakeMostRecent(m, page);
    m->last_reached = page;
    return kResultOk;
}

ResultCode gdw_cell_cache_append(gdw_cell_cache_t* cache, const xls_cell_t* cell) {
    if (!cache || !cell)
        return kErrMissingObject;
    gdw_cell_blocks_t& s = cache->cells;
    const uint32_t n = s.count;
    const uint64_t key = Key(cell->row, cell->col);
    if (n && s.blocks[s.block_count - 1].last_key >= key) {
        // Out of order: the place a search finds, unless a cell holds it.
        const uint32_t pos = SearchBlocks(cache, cell->row, cell->col);
        uint32_t r = 0, c = 0;
        if (pos < n && (KeyAt(cache, pos, &r, &c), r == cell->row && c == cell->col))
            return kErrFailed;
        return gdw_cell_cache_insert(cache, pos, cell);
    }
    if (!Paging(cache)) {
        MarkRow(cache, cell->row);
        ResultCode rc = kResultOk;
        auto* stored = static_cast<xls_cell_t*>(gdw_cell_blocks_append(&s, cell, key, &rc));
        if (!stored)
            return rc;
        stored->pin = 1;
        return kResultOk;
    }
    gdw_cell_cache_master_t* m = cache->master;
    gdw_cell_page_t* page = m->current;
    // A new page or a new block of the table asks for memory, which may send pages out (the
    // current one among them): the general insert orders that.
    if (!page || page->paged_out || page->used >= kGdwCellsPerPage || s.block_count == 0 ||
        s.blocks[s.block_count - 1].count == s.block_capacity || n >= kGdwCellBlocksMaxCount)
        return gdw_cell_cache_insert(cache, n, cell);
    if (cell->col > 0xFFFF || cell->row >= kGdwEntryRows) {
        MarkRow(cache, cell->row);
        return kErrBadArgument;
    }
    // Most cells join a row marked by the cell before them.
    const uint32_t row = cell->row;
    if (!cache->edited_all && !(row < kTrackedRows && cache->edited_rows &&
                                (cache->edited_rows[row >> 3] >> (row & 7) & 1)))
        MarkRow(cache, row);
    const uint16_t slot = page->used++;
    gdw_cell_entry_t entry{};
    entry.set_place(page->number, slot);
    entry.set_position(cell->row, cell->col);
    ResultCode rc = kResultOk;
    // The last block has room: nothing is allocated, nothing can fail.
    (void)gdw_cell_blocks_append(&s, &entry, key, &rc);
    xls_cell_t* stored = &page->cells[slot];
    *stored = *cell;
    stored->pin = 1;
    if (OwnsMemory(stored->value))
        Charge(m, page, PayloadBytes(stored->value));
    stored->flags = uint8_t((stored->flags | XLS_CELL_CHANGED) & ~XLS_CELL_WRITTEN);
    MakeMostRecent(m, page);
    m->last_reached = page;
    return kResultOk;
}

ResultCode gdw_cell_cache_set_position(gdw_cell_cache_t* cache, uint32_t position, uint32_t col,
                                       uint32_t row) {
    if (!cache)
        return kErrMissingObject;
    if (position >= cache->cells.count)
        return kErrFailed;
    if (Paging(cache) && (col > 0xFFFF || row >= kGdwEntryRows))
        return kErrBadArgument;
    ResultCode rc = kResultOk;
    xls_cell_t* cell = gdw_cell_cache_access(cache, position, &rc);
    if (!cell)
        return rc ? rc : kErrFailed;
    NotePositionsMoved();
    MarkRow(cache, cell->row);
    MarkRow(cache, row);
    cell->col = col;
    cell->row = row;
    gdw_cell_mark_changed(cell);
    gdw_cell_unpin(cell);
    if (Paging(cache)) {
        gdw_cell_entry_t* e = Entry(cache, position);
        e->set_position(row, col);
    }
    gdw_cell_blocks_rekey(&cache->cells, position);
    return kResultOk;
}

ResultCode gdw_cell_cache_remove(gdw_cell_cache_t* cache, uint32_t position) {
    if (!cache)
        return kErrMissingObject;
    if (position >= cache->cells.count)
        return kErrFailed;
    NotePositionsMoved();
    if (!Paging(cache)) {
        MarkRow(cache, PlainCell(cache, position)->row);
        xls_free_value(&PlainCell(cache, position)->value);
        gdw_cell_blocks_remove(&cache->cells, position);
        return kResultOk;
    }
    const gdw_cell_entry_t* e = Entry(cache, position);
    gdw_cell_page_t* page = PageOf(cache, e);
    OSTX_TRY(ReachPage(cache->master, page));
    MarkRow(cache, e->row());
    xls_cell_t* cell = &page->cells[e->slot()];
    if (cell->pin != 0)
        xls_free_value(&cell->value);
    cell->pin = 0;
    // A slot freed after the page was written must reach the file as free, or the cell would
    // come back with the page.
    cell->flags = XLS_CELL_CHANGED;
    gdw_cell_blocks_remove(&cache->cells, position);
    return kResultOk;
}

ResultCode gdw_cell_cache_copy(gdw_cell_cache_t* source, gdw_cell_cache_t* copy) {
    if (!source || !copy)
        return kErrMissingObject;
    // Always a plain cache: a copy in the master's pages would keep those pages (their freed
    // slots are not used again) until the workbook closes.
    *copy = gdw_cell_cache_t{};
    const gdw_cell_blocks_t& from = source->cells;
    gdw_cell_blocks_init(&copy->cells, from.mem, sizeof(xls_cell_t), kPlainPerBlock, PlainKey);
    const uint32_t n = from.count;
    for (uint32_t i = 0; i < n; ++i) {
        ResultCode rc = kResultOk;
        xls_cell_t* cell = gdw_cell_cache_access(source, i, &rc);
        if (!cell) {
            gdw_cell_cache_destroy(copy);
            return rc != kResultOk ? rc : kErrFailed;
        }
        xls_cell_t record = *cell;
        rc = xls_value_copy(&record.value, &cell->value);
        // A binary cell's text keeps naming its shared string.
        record.value.sst_index = cell->value.sst_index;
        gdw_cell_unpin(cell);
        if (rc == kResultOk) {
            rc = gdw_cell_cache_insert(copy, i, &record);
            if (rc != kResultOk)
                xls_free_value(&record.value);
        }
        if (rc != kResultOk) {
            gdw_cell_cache_destroy(copy);
            return rc;
        }
    }
    // Which rows a save must write again is not carried over: every row counts.
    copy->edited_all = true;
    return kResultOk;
}

void gdw_cell_cache_destroy(gdw_cell_cache_t* cache) {
    if (!cache)
        return;
    NotePositionsMoved();
    // Block by block over the table's records, without a lookup per position.
    const gdw_cell_blocks_t& s = cache->cells;
    for (uint32_t b = 0; b < s.block_count; ++b) {
        const gdw_cell_block_t& block = s.blocks[b];
        if (!Paging(cache)) {
            auto* cells = reinterpret_cast<xls_cell_t*>(block.data);
            for (uint32_t i = 0; i < block.count; ++i)
                xls_free_value(&cells[i].value);
            continue;
        }
        // Cells of pages in memory are freed now; those out in the swap file stay until the
        // master goes (reading them back only to free them would cost more than it saves).
        const auto* entries = reinterpret_cast<const gdw_cell_entry_t*>(block.data);
        gdw_cell_page_t* const* pages = cache->master->pages;
        for (uint32_t i = 0; i < block.count; ++i) {
            const gdw_cell_entry_t e = entries[i];
            gdw_cell_page_t* page = pages[e.page()];
            if (page->paged_out)
                continue;
            xls_cell_t* cell = &page->cells[e.slot()];
            if (cell->pin != 0)
                xls_free_value(&cell->value);
            cell->pin = 0;
            cell->flags = XLS_CELL_CHANGED;
        }
    }
    if (cache->edited_rows && cache->cells.mem)
        MemFree(cache->cells.mem, cache->edited_rows);
    gdw_cell_blocks_free(&cache->cells);
    *cache = gdw_cell_cache_t{};
}

// ---- Iteration ----

void gdw_cell_cache_init_it(gdw_cell_cache_t* cache, gdw_cell_cache_it_t* it) {
    if (!it)
        return;
    it->cache = cache;
    it->position = -1;
}

xls_cell_t* gdw_cell_cache_next_cell(gdw_cell_cache_it_t* it, ResultCode* error) {
    CacheSetError(error, kResultOk);
    if (!it || !it->cache)
        return nullptr;
    int64_t next = int64_t(it->position) + 1;
    if (next >= int64_t(it->cache->cells.count))
        return nullptr;
    xls_cell_t* cell = gdw_cell_cache_access(it->cache, uint32_t(next), error);
    if (cell)
        it->position = int32_t(next);
    return cell;
}

xls_cell_t* gdw_cell_cache_prior_cell(gdw_cell_cache_it_t* it, ResultCode* error) {
    CacheSetError(error, kResultOk);
    if (!it || !it->cache)
        return nullptr;
    int64_t prior = it->position < 0 ? int64_t(it->cache->cells.count) - 1 : it->position - 1;
    if (prior < 0)
        return nullptr;
    xls_cell_t* cell = gdw_cell_cache_access(it->cache, uint32_t(prior), error);
    if (cell)
        it->position = int32_t(prior);
    return cell;
}

xls_cell_t* gdw_cell_cache_search(gdw_cell_cache_it_t* it, bool backwards, ResultCode* error) {
    return backwards ? gdw_cell_cache_prior_cell(it, error) : gdw_cell_cache_next_cell(it, error);
}

// ---- Pins ----

bool gdw_cell_pin(xls_cell_t* cell) {
    if (!cell || cell->pin == 0xFF)
        return false;
    ++cell->pin;
    return true;
}

void gdw_cell_unpin(xls_cell_t* cell) {
    // Never below the cache's own pin: a slot at 0 is free, and freeing it twice would free
    // its value twice.
    if (cell && cell->pin > 1)
        --cell->pin;
}

namespace {

// Changed for the swap file only (a link, a bit the stream does not hold).
void MarkStored(xls_cell_t* cell) {
    cell->flags = uint8_t((cell->flags | XLS_CELL_CHANGED) & ~XLS_CELL_WRITTEN);
}

} // namespace

void gdw_cell_mark_changed(xls_cell_t* cell) {
    if (cell)
        cell->flags = uint8_t((cell->flags | XLS_CELL_CHANGED | XLS_CELL_EDITED) &
                              ~(XLS_CELL_WRITTEN | XLS_CELL_NEW_RESULT));
}

void gdw_cell_clear_edited(xls_cell_t* cell) {
    if (cell && (cell->flags & XLS_CELL_EDITED)) {
        cell->flags = uint8_t(cell->flags & ~(XLS_CELL_EDITED | XLS_CELL_NEW_RESULT));
        MarkStored(cell);
    }
}

// ---- Edited rows ----

bool gdw_cell_cache_rows_edited(const gdw_cell_cache_t* cache, uint32_t first_row,
                                uint32_t end_row) {
    if (!cache || first_row >= end_row)
        return false;
    if (cache->edited_all)
        return true;
    if (cache->edited_rows) {
        const uint32_t end = end_row < kTrackedRows ? end_row : kTrackedRows;
        for (uint32_t r = first_row; r < end; ++r)
            if (cache->edited_rows[r >> 3] & (1u << (r & 7)))
                return true;
    }
    const uint32_t n = cache->cells.count;
    return gdw_cell_cache_next_edited(cache, gdw_cell_cache_find_pos(cache, 0, first_row, nullptr),
                                      end_row) < n;
}

uint32_t gdw_cell_cache_next_edited(const gdw_cell_cache_t* cache, uint32_t from,
                                    uint32_t end_row) {
    if (!cache)
        return 0;
    const gdw_cell_blocks_t& s = cache->cells;
    if (from >= s.count)
        return s.count;
    // Block by block over the table's records, without a lookup per position; the cursor a
    // walk over the table follows stays where it was.
    KeepCursor keep(cache);
    uint32_t offset = 0;
    uint32_t pos = from;
    const bool paging = Paging(cache);
    // The page judged last: entries mostly name the page of the entry before, and a page none
    // of whose slots carries the bit answers for all of them at once.
    uint32_t judged = UINT32_MAX;
    bool judged_clean = false;
    for (uint32_t b = gdw_cell_blocks_locate(&s, from, &offset); b < s.block_count;
         ++b, offset = 0) {
        const gdw_cell_block_t& block = s.blocks[b];
        if (paging) {
            const auto* entries = reinterpret_cast<const gdw_cell_entry_t*>(block.data);
            gdw_cell_page_t* const* pages = cache->master->pages;
            for (uint32_t i = offset; i < block.count; ++i, ++pos) {
                // Eight entries at a time while they all name the judged page, a clean one,
                // and sit above end_row (rows rise: the last one tells).
                if (judged_clean) {
                    const uint64_t want = uint64_t(judged) << 7;
                    const gdw_cell_entry_t* at = entries + i;
                    const gdw_cell_entry_t* const last = entries + block.count;
                    for (; last - at >= 8; at += 8) {
                        uint64_t other = 0;
                        for (size_t k = 0; k < 8; ++k)
                            other |= at[k].bits ^ want;
                        if ((other & kEntryPageBits) != 0 || at[7].row() >= end_row)
                            break;
                    }
                    pos += uint32_t(at - (entries + i));
                    i = uint32_t(at - entries);
                    // Then one at a time up to the first entry of another page.
                    while (i < block.count && ((entries[i].bits ^ want) & kEntryPageBits) == 0 &&
                           entries[i].row() < end_row) {
                        ++i;
                        ++pos;
                    }
                    if (i == block.count)
                        break;
                }
                const gdw_cell_entry_t e = entries[i];
                if (e.row() >= end_row)
                    return s.count;
                const uint32_t number = e.page();
                if (number != judged) {
                    const gdw_cell_page_t* page = pages[number];
                    if (page->paged_out && page->edited != 0)
                        return pos;
                    // A page in memory is looked over whole only for a run of its entries (the
                    // entry eight on names it too): entries that alternate between pages would
                    // otherwise each pay for a whole page.
                    if (!page->paged_out &&
                        (i + 8 >= block.count || entries[i + 8].page() != number)) {
                        if (page->cells[e.slot()].flags & XLS_CELL_EDITED)
                            return pos;
                        continue;
                    }
                    judged = number;
                    judged_clean = page->paged_out || !AnySlotEdited(page);
                }
                if (!judged_clean && (pages[number]->cells[e.slot()].flags & XLS_CELL_EDITED))
                    return pos;
            }
        } else {
            const auto* cells = reinterpret_cast<const xls_cell_t*>(block.data);
            for (uint32_t i = offset; i < block.count; ++i, ++pos) {
                if (cells[i].row >= end_row)
                    return s.count;
                if (cells[i].flags & XLS_CELL_EDITED)
                    return pos;
            }
        }
    }
    return s.count;
}

bool gdw_cell_cache_edited_at(const gdw_cell_cache_t* cache, uint32_t position) {
    return cache && position < cache->cells.count && CellEdited(cache, position);
}

bool gdw_cell_cache_row_marked(const gdw_cell_cache_t* cache, uint32_t row) {
    if (!cache)
        return false;
    if (cache->edited_all)
        return true;
    return cache->edited_rows && row < kTrackedRows &&
           (cache->edited_rows[row >> 3] & (1u << (row & 7))) != 0;
}

void gdw_cell_cache_clear_rows(gdw_cell_cache_t* cache, uint32_t first_row, uint32_t end_row) {
    if (!cache || !cache->edited_rows)
        return;
    const uint32_t end = end_row < kTrackedRows ? end_row : kTrackedRows;
    for (uint32_t r = first_row; r < end; ++r)
        cache->edited_rows[r >> 3] = uint8_t(cache->edited_rows[r >> 3] & ~(1u << (r & 7)));
}

void gdw_cell_cache_clear_tracking(gdw_cell_cache_t* cache) {
    if (!cache)
        return;
    if (cache->edited_rows)
        std::memset(cache->edited_rows, 0, kTrackedRows / 8);
    cache->edited_all = false;
}

void gdw_cell_cache_mark_all_edited(gdw_cell_cache_t* cache) {
    if (cache)
        cache->edited_all = true;
}

// ---- Links ----

bool gdw_cell_cache_peek_key(const gdw_cell_cache_t* cache, uint32_t position, uint32_t* col,
                             uint32_t* row) {
    if (!cache || position >= cache->cells.count)
        return false;
    uint32_t r, c;
    KeyAside(cache, position, &r, &c);
    if (col)
        *col = c;
    if (row)
        *row = r;
    return true;
}

bool gdw_cell_set_link(xls_cell_t* cell, xls_sheet_t* sheet, uint32_t position) {
    uint32_t row = kGdwNoLinkKey, col = 0;
    if (sheet && !gdw_cell_cache_peek_key(xls_sheet_cell_info_array(sheet), position, &col, &row))
        row = kGdwNoLinkKey;
    return gdw_cell_set_link_keyed(cell, sheet, position, row, col);
}

bool gdw_cell_set_link_keyed(xls_cell_t* cell, xls_sheet_t* sheet, uint32_t position,
                             uint32_t row, uint32_t col) {
    // A column past the stamp's field has no key to keep: the position is taken as it stands.
    if (!sheet || col > kLinkColMask)
        row = kGdwNoLinkKey;
    if (row == kGdwNoLinkKey)
        col = 0;
    xls_cell_link_t& link = cell->link;
    const bool same = link.sheet == sheet && link.position == position && link.row == row &&
                      (cell->link_col & kLinkColMask) == col;
    // The key was read just now: the link holds as of this moment. The stamp is no content
    // (a copy in the swap file with an older stamp is only checked again when it comes back).
    const uint32_t stamp = row == kGdwNoLinkKey ? 0 : TakeLinkStamp();
    cell->link_col = col | stamp << 16;
    if (same)
        return false;
    link.sheet = sheet;
    link.position = position;
    link.row = row;
    MarkStored(cell);
    return true;
}

void gdw_cell_refresh_link(xls_cell_t* cell) {
    xls_cell_link_t& link = cell->link;
    if (!link.sheet || link.row == kGdwNoLinkKey)
        return;
    // No position of any store changed since the link was last known to hold.
    if (LinkStampCurrent(cell->link_col >> 16))
        return;
    const gdw_cell_cache_t* target = xls_sheet_cell_info_array(link.sheet);
    if (!target)
        return;
    const uint32_t col = cell->link_col & kLinkColMask;
    if (HoldsKey(target, link.position, link.row, col)) {
        cell->link_col = col | TakeLinkStamp() << 16;
        return;
    }
    // The position moved under cells written before the target: look the target up by its key.
    // The record is not marked changed: a copy in the swap file keeps the key and is brought up
    // to date the same way when it comes back.
    const uint32_t at = FindFrom(target, link.position, link.row, col);
    if (HoldsKey(target, at, link.row, col)) {
        link.position = at;
        cell->link_col = col | TakeLinkStamp() << 16;
    }
}

// ---- The master ----

ResultCode gdw_cell_cache_master_init(const xls_pool* pool, swap_file_t* swap,
                                      gdw_cell_cache_master_t** out) {
    if (!pool || !out)
        return kErrMissingObject;
    *out = nullptr;
    auto* m = static_cast<gdw_cell_cache_master_t*>(
        MemAlloc(&pool->mem, sizeof(gdw_cell_cache_master_t)));
    if (!m)
        return kErrNoMemory;
    std::memset(static_cast<void*>(m), 0, sizeof(*m));
    m->swap = swap;
    m->mem = &pool->mem;
    m->strict_mem = &pool->mem;
    m->hook.master = m;
    m->hook.malloc = HookMalloc;
    m->hook.realloc = HookRealloc;
    if (gdw_budget_mem_t* bm = gdw_budget_mem_from(&pool->mem)) {
        m->strict_mem = &bm->strict;
        bm->hook = &m->hook;
        m->arena = gdw_budget_mem_arena_acquire(bm, PageBytes());
    }
    *out = m;
    return kResultOk;
}

void gdw_cell_cache_master_destroy(gdw_cell_cache_master_t** master) {
    if (!master || !*master)
        return;
    gdw_cell_cache_master_t* m = *master;
    if (gdw_budget_mem_t* bm = gdw_budget_mem_from(m->mem))
        if (bm->hook == &m->hook)
            bm->hook = nullptr;
    if (memory_event_global_get() == &m->hook)
        memory_event_global_set(nullptr);
    const zuv_mem* mem = m->mem;
    gdw_cell_page_t* p = m->first;
    while (p) {
        gdw_cell_page_t* next = p->next;
        if (!p->paged_out && p->cells) {
            for (uint32_t i = 0; i < p->used; ++i)
                if (p->cells[i].pin != 0)
                    xls_free_value(&p->cells[i].value);
            MemFree(mem, p->cells);
        }
        if (p->allocated)
            MemFree(mem, p);
        p = next;
    }
    MemFree(mem, m->pages);
    const bool arena = m->arena;
    MemFree(mem, m);
    // Last: the master's own blocks went back first, and the sheets' tables may still hold
    // blocks of the arena (it stays until they go).
    if (arena)
        gdw_budget_mem_arena_release(gdw_budget_mem_from(mem));
    *master = nullptr;
}

ResultCode gdw_cell_cache_master_page_out_one(gdw_cell_cache_master_t* m) {
    if (!m)
        return kErrMissingObject;
    if (!m->swap)
        return kErrFailed;
    // Least recently used first; a page a caller holds a cell of stays. The one that goes is in
    // the file when this returns, so that a failure to write it (or what waited before it) is
    // told here, with the page still in memory.
    for (gdw_cell_page_t* p = m->first_resident; p; p = p->next) {
        if (HasCallerPin(p))
            continue;
        OSTX_TRY(PageOut(m, p, nullptr, true));
        m->paged_out = 1;
        return kResultOk;
    }
    return kErrFailed;
}

ResultCode gdw_cell_cache_master_mark(gdw_cell_cache_master_t* m, gdw_cell_master_mark_t* mark) {
    if (!m || !mark)
        return kErrMissingObject;
    *mark = gdw_cell_master_mark_t{};
    if (!m->swap)
        return kErrFailed;
    if (m->page_count) {
        mark->pages = static_cast<gdw_cell_page_mark_t*>(
            MemAlloc(m->mem, sizeof(gdw_cell_page_mark_t) * m->page_count));
        if (!mark->pages)
            return kErrNoMemory;
    }
    // Every page's records go to the file first: what the file then holds is the state to go
    // back to, and nothing below its end is written over until the mark goes.
    for (uint32_t i = 0; i < m->page_count; ++i) {
        gdw_cell_page_t* p = m->pages[i];
        if (!p->paged_out) {
            ResultCode rc = WritePage(m, p);
            if (rc != kResultOk) {
                MemFree(m->mem, mark->pages);
                *mark = gdw_cell_master_mark_t{};
                return rc;
            }
        }
        mark->pages[i] = gdw_cell_page_mark_t{p->swap_position, p->used,
                                              p->paged_out ? p->edited : PageEdited(p)};
    }
    // What still waits in the swap file's memory goes to the file too (a failure leaves it
    // waiting, read back from there, and no mark).
    if (const ResultCode rc = swap_file_flush(m->swap); rc != kResultOk) {
        MemFree(m->mem, mark->pages);
        *mark = gdw_cell_master_mark_t{};
        return rc;
    }
    mark->page_count = m->page_count;
    mark->pool_used = m->pool_used;
    mark->current = m->current;
    mark->prev = m->mark;
    mark->master = m;
    m->mark = mark;
    return kResultOk;
}

void gdw_cell_cache_master_release_mark(gdw_cell_master_mark_t* mark) {
    if (!mark || !mark->master)
        return;
    gdw_cell_cache_master_t* m = mark->master;
    m->mark = mark->prev;
    // A page written since the mark has left its marked record: that one is spare now, unless
    // an outer mark still keeps it.
    for (uint32_t i = 0; i < mark->page_count && i < m->page_count; ++i) {
        gdw_cell_page_t* p = m->pages[i];
        const uint32_t marked = mark->pages[i].swap_position;
        if (p->swap_position != marked && !Marked(m, p, marked))
            p->spare_position = marked;
    }
    MemFree(m->mem, mark->pages);
    *mark = gdw_cell_master_mark_t{};
}

void gdw_cell_cache_master_rewind(gdw_cell_master_mark_t* mark) {
    if (!mark || !mark->master)
        return;
    gdw_cell_cache_master_t* m = mark->master;
    const zuv_mem* mem = m->mem;
    // The records come back as they were, and the tables with them (by the caller).
    NotePositionsMoved();
    // Every page leaves memory without being written: the file holds each one as it was at the
    // mark. Pages begun since then go altogether.
    for (uint32_t i = 0; i < m->page_count; ++i) {
        gdw_cell_page_t* p = m->pages[i];
        if (!p->paged_out && p->cells) {
            for (uint32_t k = 0; k < p->used; ++k)
                if (p->cells[k].pin != 0)
                    xls_free_value(&p->cells[k].value);
            MemFree(mem, p->cells);
        }
        p->cells = nullptr;
        p->payload = 0;
        p->next = p->prev = nullptr;
        if (i >= mark->page_count) {
            if (p->allocated)
                MemFree(mem, p);
            continue;
        }
        p->paged_out = 1;
        // What the page was written to since the mark is spare now.
        if (p->swap_position != mark->pages[i].swap_position)
            p->spare_position = p->swap_position;
        p->swap_position = mark->pages[i].swap_position;
        p->used = mark->pages[i].used;
        p->edited = mark->pages[i].edited;
    }
    m->page_count = mark->page_count;
    m->pool_used = mark->pool_used;
    m->first = m->last = nullptr;
    for (uint32_t i = 0; i < m->page_count; ++i)
        InsertAfter(m, m->last, m->pages[i]);
    m->first_resident = nullptr;
    m->resident = 0;
    m->payload = 0;
    m->last_reached = nullptr;
    m->last_read = m->prev_read = nullptr;
    m->current = mark->current;
    m->paged_out = m->page_count ? 1 : 0;
    gdw_cell_cache_master_release_mark(mark);
}

ResultCode gdw_cell_cache_master_failure(const gdw_cell_cache_master_t* master, ResultCode rc) {
    const gdw_budget_mem_t* bm = master ? gdw_budget_mem_from(master->mem) : nullptr;
    return rc == kErrNoMemory && bm && bm->store_error != kResultOk ? bm->store_error : rc;
}

void* gdw_cell_cache_master_malloc(gdw_cell_cache_master_t* master, const zuv_mem* mem,
                                   size_t size) {
    if (!mem)
        return nullptr;
    void* block = mem->alloc(mem->mem_ident, size);
    while (!block && master && gdw_cell_cache_master_page_out_one(master) == kResultOk)
        block = mem->alloc(mem->mem_ident, size);
    return block;
}

void* gdw_cell_cache_master_realloc(gdw_cell_cache_master_t* master, const zuv_mem* mem,
                                    void* block, size_t size) {
    if (!mem)
        return nullptr;
    void* grown = mem->realloc(mem->mem_ident, block, size);
    while (!grown && master && gdw_cell_cache_master_page_out_one(master) == kResultOk)
        grown = mem->realloc(mem->mem_ident, block, size);
    return grown;
}

void gdw_cell_cache_master_page_counts(const gdw_cell_cache_master_t* master, uint32_t* in_memory,
                                       uint32_t* paged_out) {
    const uint32_t in = master ? master->resident : 0;
    const uint32_t out = master ? master->page_count - master->resident : 0;
    if (in_memory)
        *in_memory = in;
    if (paged_out)
        *paged_out = out;
}

// ---- Holders ----

auto_cell_t::auto_cell_t(const auto_cell_t& other) : m_cell(other.m_cell) {
    // At 255 pins the copy holds nothing rather than a pin it did not get.
    if (m_cell && !gdw_cell_pin(m_cell))
        m_cell = nullptr;
}

auto_cell_t& auto_cell_t::operator=(const auto_cell_t& other) {
    if (this != &other) {
        xls_cell_t* take = other.m_cell;
        if (take && !gdw_cell_pin(take))
            take = nullptr;
        adopt(take);
    }
    return *this;
}

auto_cell_t& auto_cell_t::operator=(auto_cell_t&& other) noexcept {
    if (this != &other) {
        adopt(other.m_cell);
        other.m_cell = nullptr;
    }
    return *this;
}

void auto_cell_t::adopt(xls_cell_t* pinned) {
    if (m_cell)
        gdw_cell_unpin(m_cell);
    m_cell = pinned;
}

namespace {

bool SameText(const uint16_t* a, const uint16_t* b) {
    if (!a || !b)
        return (!a || !*a) && (!b || !*b);
    while (*a && *a == *b) {
        ++a;
        ++b;
    }
    return *a == *b;
}

// Whether a recalculated result is the one the cell holds (then its record needs no rewrite).
bool NumberOf(const xls_basic_value_t& v, double* out) {
    if (v.kind == XLS_BASIC_INTEGER)
        *out = double(v.integer);
    else if (v.kind == XLS_BASIC_DOUBLE)
        *out = v.number;
    else
        return false;
    return true;
}

bool SameCached(const xls_basic_value_t& a, const xls_basic_value_t& b,
                bool (*same_number)(double, double)) {
    // An integer and the equal double are one cached number in the file.
    double x = 0, y = 0;
    if (NumberOf(a, &x) && NumberOf(b, &y))
        return std::memcmp(&x, &y, sizeof x) == 0 || (same_number && same_number(x, y));
    if (a.kind != b.kind)
        return false;
    switch (a.kind) {
    case XLS_BASIC_EMPTY:
        return true;
    case XLS_BASIC_INTEGER:
        return a.integer == b.integer;
    case XLS_BASIC_DOUBLE:
        return std::memcmp(&a.number, &b.number, sizeof a.number) == 0;
    case XLS_BASIC_STRING:
        return SameText(a.string, b.string);
    case XLS_BASIC_ERROR:
        return a.error == b.error;
    case XLS_BASIC_BOOL:
        return (a.boolean != 0) == (b.boolean != 0);
    default:
        return false;
    }
}

// Whether the swap file's record of a cached result b is the record of a: the same type and
// the same bits (SameCached takes an integer and the equal number as one, the record does not).
bool SameStored(const xls_basic_value_t& a, const xls_basic_value_t& b) {
    if (a.kind != b.kind)
        return false;
    switch (a.kind) {
    case XLS_BASIC_BOOL:
        return a.boolean == b.boolean;
    case XLS_BASIC_ARRAY:
        return false;
    default:
        return SameCached(a, b, nullptr);
    }
}

} // namespace

void auto_value_t::set(const xls_packed_expr_t* expr, const xls_basic_value_t* cached,
                       bool (*same_number)(double, double)) {
    if (!m_cell)
        return;
    xls_value_t* v = &m_cell->value;
    // The same expression record: what a recalculation writes back with its result.
    const bool same_expr =
        v->kind == XLS_VALUE_FORMULA && expr && cached && v->formula.expr.flags == expr->flags &&
        v->formula.expr.nodes == expr->nodes && v->formula.expr.text == expr->text;
    // A recalculation giving the result the cell holds leaves the stream's record valid.
    const bool same = same_expr && SameCached(v->formula.cached, *cached, same_number);
    // And when the result is the same in kind and bits too, the page's record in the swap file
    // holds the cell as it stays: the page need not be written again for it (a recalculation
    // of a workbook whose stored results are right then writes no page).
    const bool same_record = same && SameStored(v->formula.cached, *cached);
    const uint8_t stored = m_cell->flags & (XLS_CELL_CHANGED | XLS_CELL_WRITTEN);
    const bool was_edited = (m_cell->flags & XLS_CELL_EDITED) != 0;
    const bool was_new_result = (m_cell->flags & XLS_CELL_NEW_RESULT) != 0;
    if (v->kind == XLS_VALUE_FORMULA)
        xls_free_basic_value(&v->formula.cached);
    else
        xls_free_value(v);
    xls_create_expr_value(v, expr, cached);
    gdw_cell_mark_changed(m_cell);
    if (same && !was_edited) {
        m_cell->flags = uint8_t(m_cell->flags & ~XLS_CELL_EDITED);
        if (same_record)
            m_cell->flags = uint8_t((m_cell->flags & ~(XLS_CELL_CHANGED | XLS_CELL_WRITTEN)) |
                                    stored);
    }
    // Edited by its results alone: the record's formula in the stream still stands.
    if (same_expr && (m_cell->flags & XLS_CELL_EDITED) && (!was_edited || was_new_result))
        m_cell->flags = uint8_t(m_cell->flags | XLS_CELL_NEW_RESULT);
}

void auto_value_t::set(const xls_packed_expr_t* expr) {
    if (!m_cell || !expr)
        return;
    xls_value_t* v = &m_cell->value;
    expr_free(&v->formula.expr, 1);
    v->formula.expr = *expr;
    gdw_cell_mark_changed(m_cell);
}

void auto_value_t::set(const xls_value_t* value) {
    if (!m_cell)
        return;
    xls_free_value(&m_cell->value);
    if (value)
        m_cell->value = *value;
    else
        xls_value_empty(&m_cell->value);
    gdw_cell_mark_changed(m_cell);
}

void auto_value_t::set() {
    set(static_cast<const xls_value_t*>(nullptr));
}
