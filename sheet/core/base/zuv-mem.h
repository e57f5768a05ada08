// The spreadsheet engine's memory callbacks and the memory-event hook of the current workbook.
// Everything the engine allocates for a workbook goes through a zuv_mem that its host fills, so
// that a host (or a test) can count, limit, fail or redirect the engine's memory.
#pragma once

#include "core/result.h"

#include <cstddef>

/// The engine's memory callbacks. Every callback gets mem_ident as its first argument.
struct zuv_mem {
    /// Answers a block of size bytes, or null when out of memory.
    void* (*alloc)(void* ident, size_t size);
    void (*free)(void* ident, void* block);
    /// Answers the resized block, or null (the old block then stays valid).
    void* (*realloc)(void* ident, void* block, size_t size);
    /// Bytes the engine may plan to use; caches and array blocks are sized from it.
    size_t (*available)(void* ident);
    void* mem_ident;
};

/// What the platform's callbacks answer as available memory.
constexpr size_t kGdwOsAvailableMemory = 4194304;

/// Fills mem with the platform's callbacks (C heap, available kGdwOsAvailableMemory, ident
/// null). Always 0; a null mem is ignored.
OSTX_NODISCARD ResultCode gdw_os_get_mem(zuv_mem* mem);
/// The platform's free and available callbacks (exposed so that a host can wrap them).
void cocoa_mem_free(void* ident, void* block);
size_t cocoa_mem_available(void* ident);

struct gdw_cell_cache_master_t;

/// The memory-event hook of a workbook that keeps its cells in pages: allocators that page
/// cells out to the swap file before they give up.
struct memory_event_global_t {
    gdw_cell_cache_master_t* master;
    void* (*malloc)(gdw_cell_cache_master_t* master, size_t size);
    void* (*realloc)(gdw_cell_cache_master_t* master, void* block, size_t size);
};

/// Registers the hook of the current workbook for the calling thread (null clears it). The slot
/// is per thread so that documents driven from different threads never see each other's hook.
void memory_event_global_set(memory_event_global_t* hook);
/// The calling thread's registered hook, or null.
memory_event_global_t* memory_event_global_get();
