/*
 * Connects the engine's memory callbacks to the C heap and keeps the memory-event hook in a
 * per-thread slot. The callbacks ignore their ident, so a zuv_mem filled by gdw_os_get_mem carries
 * no state, and its blocks are ordinary malloc blocks.
 */
#include "sheet/core/base/zuv-mem.h"

#include <cstdlib>

namespace {

void* ZuvHeapAlloc(void*, size_t size) {
    return std::malloc(size);
}
void* ZuvHeapRealloc(void*, void* block, size_t size) {
    return std::realloc(block, size);
}

// One slot per thread: one document per thread, and two documents never share a hook.
thread_local memory_event_global_t* t_memoryEventHook = nullptr;

} // namespace

void cocoa_mem_free(void*, void* block) {
    std::free(block);
}

// A constant planning figure; the system is not asked.
size_t cocoa_mem_available(void*) {
    return kGdwOsAvailableMemory;
}

ResultCode gdw_os_get_mem(zuv_mem* mem) {
    if (!mem)
        return kResultOk;
    mem->alloc = ZuvHeapAlloc;
    mem->free = cocoa_mem_free;
    mem->realloc = ZuvHeapRealloc;
    mem->available = cocoa_mem_available;
    mem->mem_ident = nullptr;
    return kResultOk;
}

void memory_event_global_set(memory_event_global_t* hook) {
    t_memoryEventHook = hook;
}

memory_event_global_t* memory_event_global_get() {
    return t_memoryEventHook;
}
