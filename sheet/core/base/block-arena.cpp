#include "sheet/core/base/block-arena.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define OSTX_ARENA_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define OSTX_ARENA_ASAN 1
#endif

#if defined(OSTX_ARENA_ASAN)
#include <sanitizer/asan_interface.h>
#include <sanitizer/lsan_interface.h>
// A block not handed out is poisoned, so that a use after it was given back is caught as it is
// for heap blocks. The leak checker scans the mapping as it scans the heap: what the blocks
// point to (a cell's text, a formula) is reachable through them.
#define ARENA_POISON(p, n) ASAN_POISON_MEMORY_REGION(p, n)
#define ARENA_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION(p, n)
#define ARENA_SCANNED(p, n) __lsan_register_root_region(p, n)
#define ARENA_UNSCANNED(p, n) __lsan_unregister_root_region(p, n)
// A block given back is cleared, so that what it pointed to is not kept reachable by it.
#define ARENA_CLEAR(p, n) std::memset(p, 0, n)
#else
#define ARENA_POISON(p, n) ((void)(p), (void)(n))
#define ARENA_UNPOISON(p, n) ((void)(p), (void)(n))
#define ARENA_SCANNED(p, n) ((void)(p), (void)(n))
#define ARENA_UNSCANNED(p, n) ((void)(p), (void)(n))
#define ARENA_CLEAR(p, n) ((void)(p), (void)(n))
#endif

namespace {

constexpr size_t kHugePage = size_t(2) << 20;
constexpr uintptr_t kSmallPage = 4096;

char* BlockAt(const gdw_block_arena_t* arena, uint32_t number) {
    return arena->base + size_t(number) * arena->block;
}

// The whole small pages within [from, to), returned to the system.
void Return(uintptr_t from, uintptr_t to) {
    from = (from + kSmallPage - 1) & ~(kSmallPage - 1);
    to &= ~(kSmallPage - 1);
    if (to > from)
        (void)madvise(reinterpret_cast<void*>(from), to - from, MADV_DONTNEED);
}

} // namespace

bool gdw_block_arena_init(gdw_block_arena_t* arena, size_t block_bytes, size_t count) {
    std::memset(static_cast<void*>(arena), 0, sizeof *arena);
    if (block_bytes == 0 || count == 0 || block_bytes > SIZE_MAX / 4 || count > UINT32_MAX / 2)
        return false;
    const size_t block = (block_bytes + 15) & ~size_t(15);
    if (count > (SIZE_MAX / 4) / block)
        return false;
    // Whole huge pages, and one more to move the start onto a huge-page boundary (the kernel
    // gives huge pages to aligned 2 MiB stretches only).
    const size_t wanted = (count * block + kHugePage - 1) / kHugePage * kHugePage;
    const size_t capacity = std::min<size_t>(wanted / block, UINT32_MAX / 2);
    auto* table = static_cast<uint32_t*>(std::malloc(capacity * sizeof(uint32_t)));
    if (!table)
        return false;
    const size_t reserve = wanted + kHugePage;
    void* raw = mmap(nullptr, reserve, PROT_READ | PROT_WRITE,
                     MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (raw == MAP_FAILED) {
        std::free(table);
        return false;
    }
    auto* start = static_cast<char*>(raw);
    const uintptr_t misalign = reinterpret_cast<uintptr_t>(start) & (kHugePage - 1);
    const size_t lead = misalign ? kHugePage - misalign : 0;
    if (lead)
        munmap(start, lead);
    if (reserve - lead > wanted)
        munmap(start + lead + wanted, reserve - lead - wanted);
    start += lead;
    // Where huge pages are switched off or not offered, the mapping is plain memory.
    (void)madvise(start, wanted, MADV_HUGEPAGE);
    ARENA_POISON(start, wanted);
    ARENA_SCANNED(start, wanted);
    arena->base = start;
    arena->mapped = wanted;
    arena->block = block;
    arena->capacity = uint32_t(capacity);
    arena->free_blocks = table;
    return true;
}

void gdw_block_arena_release(gdw_block_arena_t* arena) {
    if (arena->base) {
        ARENA_UNSCANNED(arena->base, arena->mapped);
        ARENA_UNPOISON(arena->base, arena->mapped);
        munmap(arena->base, arena->mapped);
    }
    std::free(arena->free_blocks);
    std::memset(static_cast<void*>(arena), 0, sizeof *arena);
}

void* gdw_block_arena_take(gdw_block_arena_t* arena) {
    char* block = nullptr;
    if (arena->free_count)
        block = BlockAt(arena, arena->free_blocks[--arena->free_count]);
    else if (arena->touched < arena->capacity)
        block = BlockAt(arena, arena->touched++);
    if (block)
        ARENA_UNPOISON(block, arena->block);
    return block;
}

void gdw_block_arena_give(gdw_block_arena_t* arena, void* block) {
    const size_t offset = size_t(static_cast<char*>(block) - arena->base);
    arena->free_blocks[arena->free_count++] = uint32_t(offset / arena->block);
    ARENA_CLEAR(block, arena->block);
    ARENA_POISON(block, arena->block);
}

void gdw_block_arena_trim(gdw_block_arena_t* arena, bool free_blocks) {
    if (!arena->base)
        return;
    // The rest of the huge page the last block handed out lies in: never written, but resident
    // with it.
    const uintptr_t end = reinterpret_cast<uintptr_t>(BlockAt(arena, arena->touched));
    Return(end, std::min(reinterpret_cast<uintptr_t>(arena->base + arena->mapped),
                         (end + kHugePage - 1) & ~uintptr_t(kHugePage - 1)));
    if (!free_blocks || !arena->free_count)
        return;
    // Runs of neighbouring free blocks are returned whole, so that the pages between two free
    // blocks go too.
    uint32_t* numbers = arena->free_blocks;
    std::sort(numbers, numbers + arena->free_count);
    uint32_t first = numbers[0], last = numbers[0];
    for (uint32_t i = 1; i <= arena->free_count; ++i) {
        if (i < arena->free_count && numbers[i] == last + 1) {
            last = numbers[i];
            continue;
        }
        Return(reinterpret_cast<uintptr_t>(BlockAt(arena, first)),
               reinterpret_cast<uintptr_t>(BlockAt(arena, last)) + arena->block);
        if (i < arena->free_count)
            first = last = numbers[i];
    }
    // Taken again from the end first: the lowest numbers, which keeps what is touched dense.
    std::reverse(numbers, numbers + arena->free_count);
}
