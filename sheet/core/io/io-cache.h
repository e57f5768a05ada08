// The page cache: a layer over a byte store that keeps whole 32 KB pages in memory, replaces
// the least recently used one, and writes back only dirty pages (on eviction and on flush).
// A read of whole pages none of which is in memory goes to the base in one call, past the
// pages (and so does such a write where the cache was opened to let writes through): a stream
// read or written front to back in large pieces then costs one base call a piece, not one a
// page, and no copy through the pages. All storage comes from the zuv_mem handed in.
#pragma once

#include "core/result.h"
#include "sheet/core/base/zuv-mem.h"
#include "sheet/core/workbook/zuv-io.h"

#include <cstdint>

/// Bytes of stream data one page holds; pages sit at multiples of it.
constexpr uint32_t kIoCachePageSize = 32768;
/// Spare directory entries made beyond the stream's current size.
constexpr uint32_t kIoCacheDirectorySlack = 33;

enum io_cache_page_flags : uint8_t {
    io_cache_page_has_data = 0x01,
    io_cache_page_dirty = 0x02,
};

struct io_cache_page {
    io_cache_page* next; ///< the next page in order of use (most recent first)
    io_cache_page* prev; ///< the previous page in that order
    uint8_t flags;       ///< io_cache_page_flags
    uint32_t offset;     ///< the stream offset of the page's data
    uint8_t data[kIoCachePageSize];
};

struct ioc_open_params {
    zuv_io base;
    const zuv_mem* mem;
    uint32_t page_count; ///< pages wanted; fewer are taken when memory is short
    /// Whole pages written that are not in memory go to the base at once (a writer that fills
    /// a stream front to back); else nothing reaches the base before a flush or an eviction.
    bool write_through = false;
};

struct io_cache {
    zuv_io base; ///< first, so that the record can be handed to the base's get_base
    zuv_mem mem;
    uint32_t page_count;
    uint32_t size; ///< logical size in bytes
    io_cache_page* pages;
    /// The pages in order of use, most recent first; pages without data are kept at the tail
    /// end, so that the tail is always the page to reuse.
    io_cache_page* head;
    io_cache_page* tail;
    io_cache_page** directory; ///< one slot per 32 KB of the stream; null when not cached
    uint32_t directory_count;
    /// The base holds the stream's bytes below this offset for every page not in memory; a
    /// page not in memory reads as zeros beyond it. Lowered by shrinking, so that bytes cut
    /// off and later grown again read as zeros rather than as the old bytes the base still
    /// holds; raised again by write-back and flush.
    uint32_t base_valid;
    bool write_through; ///< see ioc_open_params
};

/// Opens a cache over params->base (which needs a read callback and get_size). The page area is
/// asked for params->page_count pages and halved after each failure; kErrNoMemory when even one
/// page (or the record, or the directory) cannot be had. kErrMissingObject for a null argument,
/// kErrBadArgument for 0 pages wanted.
OSTX_NODISCARD ResultCode ioc_open(const ioc_open_params* params, io_cache** out);
/// Fills *io with the cache's own callbacks (ctx = the cache), to hand to the next layer.
void ioc_get_io(io_cache* cache, zuv_io* io);

/// Reads up to length bytes at offset. A read reaching past the size delivers what there is and
/// sets *error to kErrFileEnd (also for an offset at or beyond the size, giving 0). A failure to
/// load a page (or to read pages not in memory) sets *error to the base's code and gives 0.
uint32_t ioc_read(void* cache, void* buffer, uint32_t length, uint32_t offset, ResultCode* error);
/// Writes into the cache's pages (the size grows to cover the write; a gap reads as zeros);
/// nothing reaches the base before ioc_flush or an eviction, but for whole pages not in memory
/// of a cache opened with write_through, which go to the base at once. A failure sets *error
/// (the base's code for a failed write-back, load or write let through, kErrNoMemory when the
/// directory cannot grow, kErrBadArgument when the write would end past 4 GB) and gives 0.
uint32_t ioc_write(void* cache, const void* data, uint32_t length, uint32_t offset,
                   ResultCode* error);
/// The logical size; 0 for null.
uint32_t ioc_get_size(void* cache);
/// Sets the logical size. Pages wholly beyond a smaller size are dropped without being written;
/// bytes cut off read as zeros if the size grows again. The base's size is changed only by
/// ioc_flush. Always 0.
OSTX_NODISCARD ResultCode ioc_change_size(void* cache, uint32_t size);
/// Answers io for zuv_io_kind_cache, else asks the base.
const zuv_io* ioc_get_base(const zuv_io* io, int32_t kind);
/// Sets the base's size to the cache's, then writes every dirty page (in stream order) and
/// marks it clean. The first failure ends the flush and is returned (kErrNotImplemented for a
/// read-only base with anything to write).
OSTX_NODISCARD ResultCode ioc_flush(io_cache* cache);
/// Frees the pages, the directory and the record (without writing anything) and clears
/// *cache. Nothing for null.
void ioc_discard(io_cache** cache);
