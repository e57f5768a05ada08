// Movable memory handles: a block, its size and a lock count, on which the compound-file API
// works.
#pragma once

#include <cstdint>

/// A movable memory block: the block, its size and a lock count. The record and the block are
/// separate heap allocations.
struct DHandleStruct {
    void* block;
    uint32_t size;
    int32_t lockCount;
};

DHandleStruct* ZuvImplHandleNew(int size);
void* ZuvImplHandleLock(DHandleStruct* h);
void ZuvImplHandleUnlock(DHandleStruct* h);
/// 0 on success or when nothing may change (null, no block, size 0, locked); -1 when the
/// reallocation fails (the old block stays).
int ZuvImplHandleResize(DHandleStruct* h, unsigned size);
unsigned ZuvImplHandleSize(DHandleStruct* h);
void ZuvImplHandleFree(DHandleStruct* h);
