// A sequence of fixed-size records kept in blocks of at most `block_capacity`, for the cell
// store's sorted tables. Inserting or removing at a position moves the records of one block only;
// a running-sum tree over the block sizes (a Fenwick tree) finds the block of a position and the
// position of a block in O(log blocks). A cursor remembers the block reached last, so that walks
// and appends reach their next record without a search. The table keeps each block's last key
// (what `key_of` answers for its last record), so that a search by key reads the table alone
// until it reaches the one block it needs.
//
// Appends fill each block to the brim; an insert into a full block elsewhere splits it in two.
// Storage comes from the given memory callbacks and is allocated before anything moves, so a
// failure leaves the sequence as it was. Once there is more than one block, one spare block is
// kept ready (taken when a block is added at the end, emptied blocks refill it): a split then
// takes the spare instead of asking for memory at that moment, which under a tight budget is
// when every page in memory may be in use.
#pragma once

#include "core/result.h"
#include "sheet/core/base/zuv-mem.h"

#include <cstdint>

/// One block: its records and how many it holds, beside the block's node of the tree.
struct gdw_cell_block_t {
    char* data;
    uint32_t count;
    /// Fenwick node: the sum of the counts of the blocks this node covers.
    uint32_t sum;
    /// key_of of the last record.
    uint64_t last_key;
};

/// The sort key of a record.
using gdw_cell_key_fn = uint64_t (*)(const void* record);

/// The sequence. Zero it and call gdw_cell_blocks_init; a zeroed one is empty and frees nothing.
struct gdw_cell_blocks_t {
    const zuv_mem* mem;
    gdw_cell_key_fn key_of;
    uint32_t element_size;
    uint32_t block_capacity;
    uint32_t count;
    uint32_t block_count;
    uint32_t table_capacity;
    gdw_cell_block_t* blocks;
    /// A block's storage kept for the next split (null: none).
    char* spare;
    /// The block reached last and the position of its first record (UINT32_MAX: none).
    mutable uint32_t cursor_block;
    mutable uint32_t cursor_start;
    /// A second cursor for lookups made aside from a walk (gdw_cell_blocks_peek); dropped at
    /// every insert and removal.
    mutable uint32_t aside_block;
    mutable uint32_t aside_start;
};

/// Records a sequence may hold: positions stay below 2^31 (iterators keep them in an int32).
constexpr uint32_t kGdwCellBlocksMaxCount = 0x7FFFFFFE;

void gdw_cell_blocks_init(gdw_cell_blocks_t* seq, const zuv_mem* mem, uint32_t element_size,
                          uint32_t block_capacity, gdw_cell_key_fn key_of);
/// Inserts one record at position (0..count); src null leaves its bytes unset. kErrFailed past
/// the count or at kGdwCellBlocksMaxCount records, kErrNoMemory; a failure changes nothing.
OSTX_NODISCARD ResultCode gdw_cell_blocks_insert(gdw_cell_blocks_t* seq, uint32_t position,
                                                 const void* src);
/// Appends one record after the last, which sorts at `key` (what key_of answers for it), and
/// answers where it went: filling the last block needs neither a search nor memory; a full last
/// block takes the way of gdw_cell_blocks_insert. Null on failure (*error: its code), nothing
/// changed then.
void* gdw_cell_blocks_append(gdw_cell_blocks_t* seq, const void* src, uint64_t key,
                             ResultCode* error);
/// Removes the record at position; a position not below the count is ignored.
void gdw_cell_blocks_remove(gdw_cell_blocks_t* seq, uint32_t position);
/// Reads the key of the block holding position again, after its record's key changed.
void gdw_cell_blocks_rekey(gdw_cell_blocks_t* seq, uint32_t position);
/// Frees every block and the table; the sequence is empty afterwards.
void gdw_cell_blocks_free(gdw_cell_blocks_t* seq);
/// A copy of source's records in blocks of their own, over the same memory callbacks (without
/// a spare block: the first split after it asks for one). kErrNoMemory leaves *copy empty.
OSTX_NODISCARD ResultCode gdw_cell_blocks_copy(const gdw_cell_blocks_t* source,
                                               gdw_cell_blocks_t* copy);

/// The block holding position (below the count) and the position's offset in it.
uint32_t gdw_cell_blocks_locate(const gdw_cell_blocks_t* seq, uint32_t position, uint32_t* offset);
/// The position of the first record of block.
uint32_t gdw_cell_blocks_start(const gdw_cell_blocks_t* seq, uint32_t block);

/// The record at position (below the count), reached through the second cursor: the first one,
/// which walks and appends follow, stays where it was.
const void* gdw_cell_blocks_peek(const gdw_cell_blocks_t* seq, uint32_t position);

/// The record at position, which must be below the count.
inline void* gdw_cell_blocks_at(const gdw_cell_blocks_t* seq, uint32_t position) {
    const uint32_t b = seq->cursor_block;
    if (b < seq->block_count) {
        // The block reached last, or the one after it (a walk in order).
        uint32_t off = position - seq->cursor_start;
        if (off < seq->blocks[b].count)
            return seq->blocks[b].data + size_t(off) * seq->element_size;
        off -= seq->blocks[b].count;
        if (b + 1 < seq->block_count && off < seq->blocks[b + 1].count) {
            seq->cursor_start += seq->blocks[b].count;
            seq->cursor_block = b + 1;
            return seq->blocks[b + 1].data + size_t(off) * seq->element_size;
        }
    }
    uint32_t offset = 0;
    const uint32_t block = gdw_cell_blocks_locate(seq, position, &offset);
    return seq->blocks[block].data + size_t(offset) * seq->element_size;
}
