// Blocks of one size from a single anonymous mapping that asks the kernel for huge pages.
//
// A large workbook fills its cell budget (tens of megabytes of cell pages and their tables)
// within a fraction of a second. Taken from the C heap, every 4 KiB of that is a page fault the
// first time it is written, which at that rate is a fifth of the time an open takes. Asked for as
// transparent huge pages, the same memory faults once per 2 MiB. The mapping is reserved whole
// (address space only: what is never written costs no memory) and blocks are handed out from its
// start, given-back ones first, so that what is touched stays dense. A block given back stays
// with the process, as heap memory would, until `trim` returns what the free blocks cover.
//
// The free blocks are kept by number in a table of the arena's own, not linked through their
// bytes, so that trimming can return a free block whole.
#pragma once

#include <cstddef>
#include <cstdint>

struct gdw_block_arena_t {
    char* base;
    size_t mapped;
    /// Bytes per block (a multiple of 16).
    size_t block;
    /// Blocks the mapping holds, and blocks handed out from its start so far.
    uint32_t capacity;
    uint32_t touched;
    /// Numbers of the blocks given back (C heap, capacity entries), and how many.
    uint32_t* free_blocks;
    uint32_t free_count;
};

/// Reserves room for `count` blocks of `block_bytes` (rounded up to 16). False, with the arena
/// left empty (take then answers null), when the mapping or the table cannot be had or the size
/// overflows.
bool gdw_block_arena_init(gdw_block_arena_t* arena, size_t block_bytes, size_t count);
/// Unmaps the arena; every block taken from it goes with it. An empty arena: nothing to do.
void gdw_block_arena_release(gdw_block_arena_t* arena);
/// A block, or null when every block is out (or the arena is empty).
void* gdw_block_arena_take(gdw_block_arena_t* arena);
/// Gives back a block taken from this arena.
void gdw_block_arena_give(gdw_block_arena_t* arena, void* block);
/// Returns to the system what the last huge page holds past the blocks handed out and, with
/// free_blocks, the memory that free blocks cover (whole small pages of runs of free blocks):
/// the dearer part, as each huge page it touches is split and faults again in small pages.
/// Taking such a block again gives it zeroed. Free blocks stay free.
void gdw_block_arena_trim(gdw_block_arena_t* arena, bool free_blocks);
/// Blocks out (taken and not given back).
inline uint32_t gdw_block_arena_out(const gdw_block_arena_t* arena) {
    return arena->touched - arena->free_count;
}
/// Whether block lies in this arena's mapping.
inline bool gdw_block_arena_holds(const gdw_block_arena_t* arena, const void* block) {
    const auto* p = static_cast<const char*>(block);
    return arena->base && p >= arena->base && p < arena->base + arena->mapped;
}
