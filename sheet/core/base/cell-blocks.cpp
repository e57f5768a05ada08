#include "sheet/core/base/cell-blocks.h"

#include <cstring>

namespace {

constexpr uint32_t kNoCursor = UINT32_MAX;

uint32_t LowBit(uint32_t i) {
    return i & (~i + 1);
}

// Fenwick nodes are 1-based: node i is the sum field of block i - 1.
void TreeAdd(gdw_cell_blocks_t* s, uint32_t block, int32_t delta) {
    for (uint32_t i = block + 1; i <= s->block_count; i += LowBit(i))
        s->blocks[i - 1].sum += uint32_t(delta);
}

void TreeRebuild(gdw_cell_blocks_t* s) {
    const uint32_t k = s->block_count;
    for (uint32_t i = 0; i < k; ++i)
        s->blocks[i].sum = s->blocks[i].count;
    for (uint32_t i = 1; i <= k; ++i) {
        const uint32_t parent = i + LowBit(i);
        if (parent <= k)
            s->blocks[parent - 1].sum += s->blocks[i - 1].sum;
    }
}

// Room in the table for one more block.
ResultCode ReserveBlock(gdw_cell_blocks_t* s) {
    if (s->block_count < s->table_capacity)
        return kResultOk;
    const uint32_t capacity = s->table_capacity ? s->table_capacity * 2 : 8;
    void* grown =
        s->mem->realloc(s->mem->mem_ident, s->blocks, sizeof(gdw_cell_block_t) * capacity);
    if (!grown)
        return kErrNoMemory;
    s->blocks = static_cast<gdw_cell_block_t*>(grown);
    s->table_capacity = capacity;
    return kResultOk;
}

void Rekey(gdw_cell_blocks_t* s, uint32_t block) {
    gdw_cell_block_t& b = s->blocks[block];
    b.last_key =
        b.count && s->key_of ? s->key_of(b.data + size_t(b.count - 1) * s->element_size) : 0;
}

size_t BlockBytes(const gdw_cell_blocks_t* s) {
    return size_t(s->block_capacity) * s->element_size;
}

// A new empty block at index `at` of the table (whose room is reserved).
void PlaceBlock(gdw_cell_blocks_t* s, uint32_t at, char* data) {
    std::memmove(&s->blocks[at + 1], &s->blocks[at], (s->block_count - at) * sizeof(s->blocks[0]));
    s->blocks[at] = gdw_cell_block_t{data, 0, 0, 0};
    ++s->block_count;
}

// Storage for a new block: the spare when there is one.
char* TakeBlock(gdw_cell_blocks_t* s) {
    char* data = s->spare;
    if (data) {
        s->spare = nullptr;
        return data;
    }
    return static_cast<char*>(s->mem->alloc(s->mem->mem_ident, BlockBytes(s)));
}

void DropBlock(gdw_cell_blocks_t* s, uint32_t at) {
    if (!s->spare)
        s->spare = s->blocks[at].data;
    else
        s->mem->free(s->mem->mem_ident, s->blocks[at].data);
    std::memmove(&s->blocks[at], &s->blocks[at + 1],
                 (s->block_count - at - 1) * sizeof(s->blocks[0]));
    --s->block_count;
}

} // namespace

void gdw_cell_blocks_init(gdw_cell_blocks_t* s, const zuv_mem* mem, uint32_t element_size,
                          uint32_t block_capacity, gdw_cell_key_fn key_of) {
    *s = gdw_cell_blocks_t{};
    s->mem = mem;
    s->key_of = key_of;
    s->element_size = element_size;
    s->block_capacity = block_capacity < 4 ? 4 : block_capacity;
    s->cursor_block = kNoCursor;
    s->aside_block = kNoCursor;
}

uint32_t gdw_cell_blocks_start(const gdw_cell_blocks_t* s, uint32_t block) {
    uint32_t sum = 0;
    for (uint32_t i = block; i > 0; i -= LowBit(i))
        sum += s->blocks[i - 1].sum;
    return sum;
}

ResultCode gdw_cell_blocks_copy(const gdw_cell_blocks_t* source, gdw_cell_blocks_t* copy) {
    if (!source || !copy)
        return kErrMissingObject;
    gdw_cell_blocks_init(copy, source->mem, source->element_size, source->block_capacity,
                         source->key_of);
    if (!source->mem || source->block_count == 0)
        return kResultOk;
    const zuv_mem* mem = source->mem;
    copy->blocks = static_cast<gdw_cell_block_t*>(
        mem->alloc(mem->mem_ident, sizeof(gdw_cell_block_t) * source->block_count));
    if (!copy->blocks)
        return kErrNoMemory;
    copy->table_capacity = source->block_count;
    const size_t bytes = BlockBytes(source);
    for (uint32_t b = 0; b < source->block_count; ++b) {
        char* data = static_cast<char*>(mem->alloc(mem->mem_ident, bytes));
        if (!data) {
            gdw_cell_blocks_free(copy);
            return kErrNoMemory;
        }
        const gdw_cell_block_t& from = source->blocks[b];
        std::memcpy(data, from.data, size_t(from.count) * source->element_size);
        copy->blocks[b] = gdw_cell_block_t{data, from.count, from.sum, from.last_key};
        copy->block_count = b + 1;
    }
    copy->count = source->count;
    return kResultOk;
}

uint32_t gdw_cell_blocks_locate(const gdw_cell_blocks_t* s, uint32_t position, uint32_t* offset) {
    const uint32_t c = s->cursor_block;
    if (c < s->block_count && position - s->cursor_start < s->blocks[c].count) {
        *offset = position - s->cursor_start;
        return c;
    }
    // Descend the tree: the last block whose preceding blocks hold at most position records.
    const uint32_t k = s->block_count;
    uint32_t step = 1;
    while (step * 2 <= k)
        step *= 2;
    uint32_t index = 0, rest = position;
    for (; step; step /= 2) {
        const uint32_t next = index + step;
        if (next <= k && s->blocks[next - 1].sum <= rest) {
            index = next;
            rest -= s->blocks[next - 1].sum;
        }
    }
    s->cursor_block = index;
    s->cursor_start = position - rest;
    *offset = rest;
    return index;
}

const void* gdw_cell_blocks_peek(const gdw_cell_blocks_t* s, uint32_t position) {
    uint32_t b = s->aside_block;
    if (b < s->block_count) {
        // The block peeked at last, or the one after it.
        uint32_t off = position - s->aside_start;
        if (off < s->blocks[b].count)
            return s->blocks[b].data + size_t(off) * s->element_size;
        off -= s->blocks[b].count;
        if (b + 1 < s->block_count && off < s->blocks[b + 1].count) {
            s->aside_start += s->blocks[b].count;
            s->aside_block = b + 1;
            return s->blocks[b + 1].data + size_t(off) * s->element_size;
        }
    }
    const uint32_t walkBlock = s->cursor_block, walkStart = s->cursor_start;
    uint32_t off = 0;
    b = gdw_cell_blocks_locate(s, position, &off);
    s->cursor_block = walkBlock;
    s->cursor_start = walkStart;
    s->aside_block = b;
    s->aside_start = position - off;
    return s->blocks[b].data + size_t(off) * s->element_size;
}

ResultCode gdw_cell_blocks_insert(gdw_cell_blocks_t* s, uint32_t position, const void* src) {
    if (!s || !s->mem)
        return kErrMissingObject;
    s->aside_block = kNoCursor;
    if (position > s->count || s->count >= kGdwCellBlocksMaxCount)
        return kErrFailed;
    const uint32_t cap = s->block_capacity;
    const size_t size = s->element_size;
    uint32_t b = 0, off = 0;
    bool reshaped = false;
    if (s->block_count == 0) {
        OSTX_TRY(ReserveBlock(s));
        auto* data = static_cast<char*>(s->mem->alloc(s->mem->mem_ident, BlockBytes(s)));
        if (!data)
            return kErrNoMemory;
        PlaceBlock(s, 0, data);
        reshaped = true;
    } else if (position == s->count) {
        b = s->block_count - 1;
        off = s->blocks[b].count;
    } else {
        b = gdw_cell_blocks_locate(s, position, &off);
        // At a block's first place, the end of the block before takes it when there is room:
        // inserts marching down a column then fill blocks instead of splitting them.
        if (off == 0 && b > 0 && s->blocks[b - 1].count < cap) {
            --b;
            off = s->blocks[b].count;
        }
    }
    if (s->blocks[b].count == cap) {
        OSTX_TRY(ReserveBlock(s));
        char* data = TakeBlock(s);
        if (!data)
            return kErrNoMemory;
        if (off == cap) {
            // Past the end of a full block: a new block begins, and a spare is set aside while
            // memory is being asked for anyway (without it the insert still stands).
            PlaceBlock(s, b + 1, data);
            ++b;
            off = 0;
            if (!s->spare)
                s->spare = static_cast<char*>(s->mem->alloc(s->mem->mem_ident, BlockBytes(s)));
        } else {
            // The upper half moves to a new block after it.
            const uint32_t half = cap / 2;
            PlaceBlock(s, b + 1, data);
            std::memcpy(data, s->blocks[b].data + half * size, (cap - half) * size);
            s->blocks[b + 1].count = cap - half;
            s->blocks[b].count = half;
            if (off > half) {
                ++b;
                off -= half;
            }
        }
        reshaped = true;
    }
    gdw_cell_block_t& block = s->blocks[b];
    char* at = block.data + off * size;
    std::memmove(at + size, at, (block.count - off) * size);
    if (src)
        std::memcpy(at, src, size);
    ++block.count;
    ++s->count;
    if (off + 1 == block.count)
        Rekey(s, b);
    if (reshaped) {
        // After a split both halves have a new last record (the new block's is the old one's).
        if (b > 0)
            Rekey(s, b - 1);
        if (b + 1 < s->block_count)
            Rekey(s, b + 1);
        Rekey(s, b);
        TreeRebuild(s);
    } else {
        TreeAdd(s, b, 1);
    }
    s->cursor_block = b;
    s->cursor_start = position - off;
    return kResultOk;
}

void* gdw_cell_blocks_append(gdw_cell_blocks_t* s, const void* src, uint64_t key,
                             ResultCode* error) {
    const uint32_t b = s->block_count - 1;
    if (s->block_count == 0 || s->blocks[b].count == s->block_capacity ||
        s->count >= kGdwCellBlocksMaxCount) {
        const ResultCode rc = gdw_cell_blocks_insert(s, s->count, src);
        *error = rc;
        return rc == kResultOk ? gdw_cell_blocks_at(s, s->count - 1) : nullptr;
    }
    s->aside_block = kNoCursor;
    gdw_cell_block_t& block = s->blocks[b];
    char* at = block.data + size_t(block.count) * s->element_size;
    // A paging store's entries are one word: copied as such, not through a call.
    if (s->element_size == sizeof(uint64_t))
        std::memcpy(at, src, sizeof(uint64_t));
    else
        std::memcpy(at, src, s->element_size);
    s->cursor_block = b;
    s->cursor_start = s->count - block.count;
    ++block.count;
    ++s->count;
    block.last_key = key;
    TreeAdd(s, b, 1);
    *error = kResultOk;
    return at;
}

void gdw_cell_blocks_remove(gdw_cell_blocks_t* s, uint32_t position) {
    if (!s || position >= s->count)
        return;
    s->aside_block = kNoCursor;
    uint32_t off = 0;
    const uint32_t b = gdw_cell_blocks_locate(s, position, &off);
    const size_t size = s->element_size;
    gdw_cell_block_t& block = s->blocks[b];
    char* at = block.data + off * size;
    std::memmove(at, at + size, (block.count - off - 1) * size);
    --block.count;
    --s->count;
    if (off == block.count)
        Rekey(s, b);
    const uint32_t cap = s->block_capacity;
    if (block.count == 0) {
        DropBlock(s, b);
    } else if (block.count < cap / 4 && s->block_count > 1) {
        // A block nearly emptied joins a neighbour that has room, so that removals leave no
        // trail of near-empty blocks.
        const uint32_t into = b + 1 < s->block_count ? b : b - 1;
        gdw_cell_block_t& low = s->blocks[into];
        const gdw_cell_block_t& high = s->blocks[into + 1];
        if (low.count + high.count > cap * 3 / 4) {
            TreeAdd(s, b, -1);
            s->cursor_block = kNoCursor;
            return;
        }
        std::memcpy(low.data + low.count * size, high.data, high.count * size);
        low.count += high.count;
        low.last_key = high.last_key;
        DropBlock(s, into + 1);
    } else {
        TreeAdd(s, b, -1);
        if (s->cursor_block != kNoCursor && s->cursor_block > b)
            --s->cursor_start;
        return;
    }
    TreeRebuild(s);
    s->cursor_block = kNoCursor;
}

void gdw_cell_blocks_rekey(gdw_cell_blocks_t* s, uint32_t position) {
    if (!s || position >= s->count)
        return;
    uint32_t off = 0;
    Rekey(s, gdw_cell_blocks_locate(s, position, &off));
}

void gdw_cell_blocks_free(gdw_cell_blocks_t* s) {
    if (!s || !s->mem)
        return;
    for (uint32_t b = 0; b < s->block_count; ++b)
        s->mem->free(s->mem->mem_ident, s->blocks[b].data);
    if (s->blocks)
        s->mem->free(s->mem->mem_ident, s->blocks);
    if (s->spare)
        s->mem->free(s->mem->mem_ident, s->spare);
    s->blocks = nullptr;
    s->spare = nullptr;
    s->block_count = s->table_capacity = s->count = 0;
    s->cursor_block = kNoCursor;
    s->aside_block = kNoCursor;
}
