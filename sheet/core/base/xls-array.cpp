/*
 * Stores fixed-size raw elements in three layouts that share one pattern: make room first, then
 * shift the tail, then copy the new bytes in. The blocked array maps an index to a block and a
 * slot by dividing by the elements per block, and its inserts and removals carry one element
 * across each block boundary. The vector descriptor and the simple array sit in one C heap buffer
 * that std::realloc may move. An insert can therefore make earlier element pointers stale, and
 * count changes only once room has been found.
 */
#include "sheet/core/base/xls-array.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

// Both growth and block size go through this step, so changing step or steps_per_block once data
// exists would make the index arithmetic disagree with the blocks already allocated.
uint32_t XlsArrayStep(const xls_array* a) {
    return a->step ? a->step : kXlsArrayDefaultStep;
}

// Elements per block; 0 for a contiguous array.
uint64_t XlsArrayPerBlock(const xls_array* a) {
    return uint64_t(a->steps_per_block) * XlsArrayStep(a);
}

char** XlsArrayBlocks(const xls_array* a) {
    return static_cast<char**>(a->data);
}

// Adds one step of capacity, leaving the array as it was on failure.
ResultCode XlsArrayGrow(xls_array* a) {
    const zuv_mem* mem = a->mem;
    if (!mem || !mem->alloc || !mem->realloc)
        return kErrMissingObject;
    uint32_t step = XlsArrayStep(a);
    uint64_t perBlock = XlsArrayPerBlock(a);
    // A contiguous buffer grows by half its size once that is more than a step: growing by a
    // fixed step made filling it quadratic (every growth copies the whole buffer).
    uint64_t grow = perBlock == 0 ? std::max<uint64_t>(step, a->capacity / 2) : step;
    // The sum is taken in 64 bits so that a wrap past the 32-bit capacity shows up in the next
    // test.
    uint64_t newCapacity = uint64_t(a->capacity) + grow;
    // A contiguous buffer that cannot take half its size more, but can take one step, is capped at
    // the 32-bit maximum: 3,000,000,000 plus 1,500,000,000 does not fit, so the capacity becomes
    // 4,294,967,295. Blocks grow by exact steps, so they fail instead.
    if (newCapacity > UINT32_MAX) {
        if (perBlock != 0 || uint64_t(a->capacity) + step > UINT32_MAX)
            return kErrFailed;
        newCapacity = UINT32_MAX;
    }
    if (perBlock == 0) {
        // Two 32-bit factors cannot overflow 64 bits; the test that follows matters where size_t
        // is narrower.
        uint64_t bytes = newCapacity * a->element_size;
        if (bytes > SIZE_MAX)
            return kErrFailed;
        void* grown = mem->realloc(mem->mem_ident, a->data, size_t(bytes));
        if (!grown)
            return kErrNoMemory;
        a->data = grown;
        a->capacity = uint32_t(newCapacity);
        return kResultOk;
    }
    // With 200 elements per block and a step of 50, a capacity of 250 gives used 2 and fill 50, so
    // block 1 is resized to 100 elements. A capacity of 400 gives used 2 and fill 0, so block 2 is
    // allocated with 50.
    uint64_t used = (a->capacity + perBlock - 1) / perBlock;
    uint64_t fill = a->capacity % perBlock;
    // A new block would be the 257th: at most 256 * perBlock elements.
    if (fill == 0 && used >= kXlsArrayMaxBlocks)
        return kErrFailed;
    bool madeTable = false;
    if (!a->data) {
        size_t tableBytes = kXlsArrayMaxBlocks * sizeof(void*);
        void* table = mem->alloc(mem->mem_ident, tableBytes);
        if (!table)
            return kErrNoMemory;
        // Null marks a slot without a block, which is how xls_array_free knows what to skip.
        std::memset(table, 0, tableBytes);
        a->data = table;
        madeTable = true;
    }
    char** blocks = XlsArrayBlocks(a);
    uint64_t index = fill ? used - 1 : used;
    uint64_t bytes = (fill + step) * a->element_size;
    // Resizing may move the last, partly filled block, so pointers into it can go stale; full
    // blocks stay where they are.
    void* block = fill ? mem->realloc(mem->mem_ident, blocks[index], size_t(bytes))
                       : mem->alloc(mem->mem_ident, size_t(bytes));
    if (!block) {
        // Only a table made by this call is given back. An older one still holds the earlier
        // blocks.
        if (madeTable) {
            mem->free(mem->mem_ident, a->data);
            a->data = nullptr;
        }
        return kErrNoMemory;
    }
    blocks[index] = static_cast<char*>(block);
    a->capacity = uint32_t(newCapacity);
    return kResultOk;
}

} // namespace

void* xls_array_access(const xls_array* a, uint32_t index) {
    if (!a || index >= a->count)
        return nullptr;
    // With 200 elements per block, index 450 is slot 50 of block 2.
    uint64_t perBlock = XlsArrayPerBlock(a);
    if (perBlock == 0)
        return static_cast<char*>(a->data) + uint64_t(index) * a->element_size;
    return XlsArrayBlocks(a)[index / perBlock] + (index % perBlock) * a->element_size;
}

ResultCode xls_array_insert(xls_array* a, uint32_t index, const void* src) {
    if (!a)
        return kErrMissingObject;
    if (index > a->count)
        return kErrFailed;
    // One growth is enough, as it adds at least one element. It comes before any shifting so that
    // a failure leaves the elements in place.
    if (a->count >= a->capacity)
        OSTX_TRY(XlsArrayGrow(a));
    size_t size = a->element_size;
    uint64_t perBlock = XlsArrayPerBlock(a);
    if (perBlock == 0) {
        char* base = static_cast<char*>(a->data);
        std::memmove(base + (uint64_t(index) + 1) * size, base + uint64_t(index) * size,
                     uint64_t(a->count - index) * size);
    } else {
        // Walk back from the block that receives the new last element: each block moves up by
        // one and takes the previous block's last element into its slot 0.
        char** blocks = XlsArrayBlocks(a);
        uint64_t last = a->count; // position of the new last element
        uint64_t first = index / perBlock;
        // With 4 elements per block, 6 elements and index 2, block 1 moves slots 0-1 to 1-2 and
        // takes slot 3 of block 0; then block 0 moves slot 2 to 3, which frees slot 2.
        for (uint64_t b = last / perBlock;; --b) {
            uint64_t from = b == first ? index % perBlock : 0;
            uint64_t to = b == last / perBlock ? last % perBlock : perBlock - 1;
            if (to > from)
                std::memmove(blocks[b] + (from + 1) * size, blocks[b] + from * size,
                             (to - from) * size);
            if (b == first)
                break;
            // This must run before the previous block is shifted, because that shift overwrites
            // its last slot.
            std::memcpy(blocks[b], blocks[b - 1] + (perBlock - 1) * size, size);
        }
    }
    // The count goes up before the copy because xls_array_access refuses an index not below it.
    // src must not point into this array, since growth or the shift may already have moved what it
    // refers to.
    ++a->count;
    if (src)
        std::memcpy(xls_array_access(a, index), src, size);
    return kResultOk;
}

void xls_array_remove(xls_array* a, uint32_t index) {
    if (!a || index >= a->count)
        return;
    size_t size = a->element_size;
    uint64_t perBlock = XlsArrayPerBlock(a);
    uint64_t last = a->count - 1;
    if (perBlock == 0) {
        char* base = static_cast<char*>(a->data);
        std::memmove(base + uint64_t(index) * size, base + (uint64_t(index) + 1) * size,
                     (last - index) * size);
    } else {
        char** blocks = XlsArrayBlocks(a);
        // Goes forward, the reverse of insertion: each block closes its gap and then takes slot 0
        // of the next block before that one shifts. With 4 per block, 7 elements and index 2, slot
        // 3 moves to 2, block 1's slot 0 fills slot 3, and block 1 moves slots 1-2 to 0-1.
        for (uint64_t b = index / perBlock; b <= last / perBlock; ++b) {
            uint64_t from = b == index / perBlock ? index % perBlock : 0;
            uint64_t to = b == last / perBlock ? last % perBlock : perBlock - 1;
            if (to > from)
                std::memmove(blocks[b] + from * size, blocks[b] + (from + 1) * size,
                             (to - from) * size);
            if (b < last / perBlock)
                std::memcpy(blocks[b] + (perBlock - 1) * size, blocks[b + 1], size);
        }
    }
    --a->count;
}

void xls_array_free(xls_array* a) {
    if (!a || !a->data || !a->mem || !a->mem->free)
        return;
    const zuv_mem* mem = a->mem;
    if (XlsArrayPerBlock(a) != 0) {
        char** blocks = XlsArrayBlocks(a);
        // The table goes last, since it holds the block pointers.
        for (uint32_t b = 0; b < kXlsArrayMaxBlocks; ++b)
            if (blocks[b])
                mem->free(mem->mem_ident, blocks[b]);
    }
    mem->free(mem->mem_ident, a->data);
}

ResultCode xls_array_hint_size(xls_array* a, uint32_t n) {
    // Inserting at i appends only if the array starts empty; existing elements would end up behind
    // the new ones. Elements added before a failure stay counted.
    for (uint32_t i = 0; i < n; ++i)
        OSTX_TRY(xls_array_insert(a, i, nullptr));
    return kResultOk;
}

// ---- vector descriptor ----

namespace {
constexpr uint32_t kXlsVectorStep = 10;

// Small vectors grow by ten elements as before; larger ones by half their size, so that a vector
// filled one element at a time is copied a bounded number of times per element.
ResultCode XlsVectorRoom(xls_array_info* info, void** data) {
    if (info->count < info->capacity)
        return kResultOk;
    // Filling from empty gives capacities of 10, 20, 30, 45 and 67: half the size takes over once
    // it exceeds ten. If the larger growth would pass 32 bits, ten more elements are tried
    // instead.
    uint64_t capacity = uint64_t(info->capacity) + kXlsVectorStep;
    const uint64_t geometric = uint64_t(info->capacity) + info->capacity / 2;
    if (geometric > capacity && geometric <= UINT32_MAX)
        capacity = geometric;
    uint64_t bytes = capacity * info->element_size;
    if (capacity > UINT32_MAX || bytes > SIZE_MAX)
        return kErrFailed;
    // A size of 0 could make realloc free the buffer and return null, which would read as out of
    // memory, so at least one byte is requested.
    void* grown = std::realloc(*data, size_t(bytes ? bytes : 1));
    if (!grown)
        return kErrNoMemory;
    *data = grown;
    info->capacity = uint32_t(capacity);
    return kResultOk;
}
} // namespace

ResultCode xls_array_reserve(xls_array_info* info, void** data, uint32_t n) {
    if (!info || !data)
        return kErrMissingObject;
    if (n <= info->capacity)
        return kResultOk;
    // The request is taken exactly, without rounding up, and count is untouched: room is not the
    // same as elements.
    const uint64_t bytes = uint64_t(n) * info->element_size;
    if (bytes > SIZE_MAX)
        return kErrFailed;
    void* grown = std::realloc(*data, size_t(bytes ? bytes : 1));
    if (!grown)
        return kErrNoMemory;
    *data = grown;
    info->capacity = n;
    return kResultOk;
}

ResultCode xls_array_push(xls_array_info* info, void** data, const void* src) {
    if (!info || !data)
        return kErrMissingObject;
    return xls_array_insert(info, data, info->count, src);
}

ResultCode xls_array_insert(xls_array_info* info, void** data, uint32_t index, const void* src) {
    if (!info || !data)
        return kErrMissingObject;
    // An index past the count would write outside the data.
    if (index > info->count)
        return kErrFailed;
    OSTX_TRY(XlsVectorRoom(info, data));
    size_t size = info->element_size;
    // Read after making room, because the buffer may have moved.
    char* base = static_cast<char*>(*data);
    std::memmove(base + (uint64_t(index) + 1) * size, base + uint64_t(index) * size,
                 uint64_t(info->count - index) * size);
    if (src)
        std::memcpy(base + uint64_t(index) * size, src, size);
    ++info->count;
    return kResultOk;
}

ResultCode xls_array_pop(xls_array_info* info, void* data, void* dst) {
    if (!info)
        return kErrMissingObject;
    if (info->count == 0)
        return kErrFailed;
    // After the decrement, count is the index of the dropped element. data is read only when dst
    // is given.
    --info->count;
    if (dst)
        std::memcpy(dst, static_cast<char*>(data) + uint64_t(info->count) * info->element_size,
                    info->element_size);
    return kResultOk;
}

// ---- contiguous sorted array ----

ResultCode xls_simple_array_insert(xls_simple_array* a, uint32_t index, const void* src) {
    if (!a)
        return kErrMissingObject;
    if (index > a->count)
        return kErrFailed;
    if (a->count >= a->capacity) {
        // A step of 0 means the array never grows. Otherwise the larger of the step and half
        // the capacity: growing by the step alone made filling the array quadratic (merged
        // ranges by the ten thousand are copied into one on every pane drawn).
        if (a->step == 0)
            return kErrFailed;
        uint64_t capacity = uint64_t(a->capacity) + std::max<uint64_t>(a->step, a->capacity / 2);
        if (capacity > UINT32_MAX)
            capacity = UINT32_MAX;
        // Reached when the capacity is already at the 32-bit maximum and the cap above gained
        // nothing.
        if (capacity <= a->count)
            return kErrFailed;
        uint64_t bytes = capacity * a->element_size;
        if (bytes > SIZE_MAX)
            return kErrFailed;
        void* grown = std::realloc(a->data, size_t(bytes ? bytes : 1));
        if (!grown)
            return kErrNoMemory;
        a->data = grown;
        a->capacity = uint32_t(capacity);
    }
    size_t size = a->element_size;
    char* base = static_cast<char*>(a->data);
    std::memmove(base + (uint64_t(index) + 1) * size, base + uint64_t(index) * size,
                 uint64_t(a->count - index) * size);
    if (src)
        std::memcpy(base + uint64_t(index) * size, src, size);
    ++a->count;
    return kResultOk;
}

// Requires the array to be sorted in the order cmp gives. Halves the range until two or fewer
// elements remain, then scans them. For 10, 20, 30, 40, 50 and key 35, the range narrows to index
// 2 alone, 30 sorts before the key, and the answer is 3. Among equal elements it returns whichever
// it meets first, not necessarily the lowest.
uint32_t xls_ordered_array_pos(const xls_simple_array* a, const void* key, xls_array_cmp cmp,
                               bool* found) {
    if (found)
        *found = false;
    if (!a || a->count == 0 || !cmp)
        return 0;
    const char* base = static_cast<const char*>(a->data);
    auto at = [&](uint32_t i) { return base + uint64_t(i) * a->element_size; };
    uint32_t lo = 0, hi = a->count;
    while (hi - lo > 2) {
        uint32_t mid = lo + (hi - lo) / 2;
        int c = cmp(at(mid), key);
        if (c == 0) {
            if (found)
                *found = true;
            return mid;
        }
        // Elements before lo sort before the key and those from hi on sort after it. Keeping mid
        // in the range still shrinks it, because with more than two elements mid lies strictly
        // between lo and hi.
        if (c < 0)
            lo = mid;
        else
            hi = mid;
    }
    while (lo < hi) {
        int c = cmp(at(lo), key);
        if (c > 0)
            break;
        if (c == 0) {
            if (found)
                *found = true;
            return lo;
        }
        ++lo;
    }
    return lo;
}
