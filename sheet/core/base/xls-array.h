// The engine's three growable arrays: the blocked array over the memory callbacks (large tables
// such as a sheet's cell store grow without moving what they hold), the contiguous sorted array
// and the bare vector descriptor over the C heap. Elements are plain bytes: copied with memcpy,
// moved with memmove, never constructed or destroyed.
#pragma once

#include "core/result.h"
#include "sheet/core/base/zuv-mem.h"

#include <cstdint>

/// Blocks an xls_array can hold at most.
constexpr uint32_t kXlsArrayMaxBlocks = 256;
/// Elements one growth adds when step is 0.
constexpr uint32_t kXlsArrayDefaultStep = 50;

/// Blocked growable array. Set up by zeroing it and filling mem, element_size, step and
/// steps_per_block. steps_per_block 0 keeps one contiguous buffer, grown by a step or by half
/// its capacity, whichever is more; n > 0 keeps blocks of
/// n * step elements behind a table of kXlsArrayMaxBlocks pointers.
struct xls_array {
    const zuv_mem* mem;
    uint32_t element_size;
    uint32_t capacity;
    uint32_t count;
    uint32_t step;            // 0 means kXlsArrayDefaultStep
    uint32_t steps_per_block; // 0 means contiguous
    void* data;               // the buffer, or the block table
};

/// The element at index, or null when index is not below count.
void* xls_array_access(const xls_array* array, uint32_t index);
/// Inserts one element at index (0..count); src null leaves the new element's bytes unset.
/// kErrFailed for an index past count, more than kXlsArrayMaxBlocks blocks or a capacity that
/// would wrap; kErrNoMemory when storage cannot grow. A failure leaves the array unchanged.
OSTX_NODISCARD ResultCode xls_array_insert(xls_array* array, uint32_t index, const void* src);
/// Removes the element at index; an index not below count is ignored. Storage never shrinks.
void xls_array_remove(xls_array* array, uint32_t index);
/// Frees every block and the table (or the buffer) through the callbacks. The array is not
/// used afterwards.
void xls_array_free(xls_array* array);
/// Gives an empty array n elements without content; stops at and answers the first failure.
OSTX_NODISCARD ResultCode xls_array_hint_size(xls_array* array, uint32_t n);

/// Vector descriptor over the C heap; the caller keeps the data pointer apart. A full vector
/// grows by ten elements, or by half its capacity once that is more.
struct xls_array_info {
    uint32_t element_size;
    uint32_t capacity;
    uint32_t count;
};

/// Appends one element (copied from src when given). kErrNoMemory leaves it unchanged.
OSTX_NODISCARD ResultCode xls_array_push(xls_array_info* info, void** data, const void* src);
/// Inserts one element at index, moving the tail up. kErrFailed for an index past count.
OSTX_NODISCARD ResultCode xls_array_insert(xls_array_info* info, void** data, uint32_t index,
                                           const void* src);
/// Makes room for at least n elements in all (one allocation where pushing one at a time would
/// grow the vector several times); never shrinks it. kErrNoMemory leaves it unchanged.
OSTX_NODISCARD ResultCode xls_array_reserve(xls_array_info* info, void** data, uint32_t n);
/// Copies the last element to dst (when given) and drops it; kErrFailed when empty.
OSTX_NODISCARD ResultCode xls_array_pop(xls_array_info* info, void* data, void* dst);

/// Contiguous array with a growth step, on the C heap; a sorted table with
/// xls_ordered_array_pos. A full array grows by the step or by half its capacity, whichever is
/// more; a step of 0 never grows it.
struct xls_simple_array {
    uint32_t element_size;
    uint32_t capacity;
    uint32_t count;
    uint32_t step;
    void* data;
};

/// Inserts one element at index (0..count). kErrFailed for an index past count or when a step
/// of 0 gives no room; kErrNoMemory when the data cannot grow.
OSTX_NODISCARD ResultCode xls_simple_array_insert(xls_simple_array* array, uint32_t index,
                                                  const void* src);
/// Orders an element against a key: negative, 0 or positive as the element sorts before, equal
/// to or after the key.
using xls_array_cmp = int (*)(const void* element, const void* key);
/// Where key belongs in the sorted array: the position of an equal element (and *found set),
/// else the position to insert it at. found may be null.
uint32_t xls_ordered_array_pos(const xls_simple_array* array, const void* key, xls_array_cmp cmp,
                               bool* found);
