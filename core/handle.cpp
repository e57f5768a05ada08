// Movable memory handles.
#include "core/handle.h"

#include <cstdlib>

DHandleStruct* ZuvImplHandleNew(int size) {
    if (size < 1)
        return nullptr;
    auto* h = static_cast<DHandleStruct*>(std::malloc(sizeof(DHandleStruct)));
    if (!h)
        return nullptr;
    h->block = std::malloc(static_cast<size_t>(size));
    if (!h->block) {
        std::free(h);
        return nullptr;
    }
    h->size = static_cast<uint32_t>(size);
    h->lockCount = 0;
    return h;
}

void* ZuvImplHandleLock(DHandleStruct* h) {
    if (!h)
        return nullptr;
    ++h->lockCount;
    return h->block;
}

void ZuvImplHandleUnlock(DHandleStruct* h) {
    if (h && h->lockCount > 0)
        --h->lockCount;
}

int ZuvImplHandleResize(DHandleStruct* h, unsigned size) {
    // A locked block may be in use through the pointer Lock handed out, so it must not move.
    if (!h || !h->block || size == 0 || h->lockCount > 0)
        return 0;
    void* block = std::realloc(h->block, size);
    if (!block)
        return -1;
    h->block = block;
    h->size = size;
    return 0;
}

unsigned ZuvImplHandleSize(DHandleStruct* h) {
    return h ? h->size : 0;
}

void ZuvImplHandleFree(DHandleStruct* h) {
    if (!h)
        return;
    std::free(h->block);
    std::free(h);
}
