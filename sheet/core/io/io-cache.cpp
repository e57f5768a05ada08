#include "sheet/core/io/io-cache.h"

#include <algorithm>
#include <cstring>

namespace {

io_cache* Cache(void* ctx) {
    return static_cast<io_cache*>(ctx);
}

// The stream bytes that a page at this offset covers, by the current size.
uint32_t PageLength(const io_cache* cache, uint32_t offset) {
    return offset >= cache->size ? 0 : std::min(cache->size - offset, kIoCachePageSize);
}

void Unlink(io_cache* cache, io_cache_page* page) {
    (page->prev ? page->prev->next : cache->head) = page->next;
    (page->next ? page->next->prev : cache->tail) = page->prev;
    page->next = page->prev = nullptr;
}

void MoveToFront(io_cache* cache, io_cache_page* page) {
    if (cache->head == page)
        return;
    Unlink(cache, page);
    page->next = cache->head;
    cache->head->prev = page;
    cache->head = page;
}

// A page that has lost its data goes behind every page that holds some.
void MoveToBack(io_cache* cache, io_cache_page* page) {
    if (cache->tail == page)
        return;
    Unlink(cache, page);
    page->prev = cache->tail;
    cache->tail->next = page;
    cache->tail = page;
}

ResultCode GrowDirectory(io_cache* cache, uint32_t index) {
    if (index < cache->directory_count)
        return kResultOk;
    const size_t count = size_t(index) + kIoCacheDirectorySlack;
    void* grown =
        cache->mem.realloc(cache->mem.mem_ident, cache->directory, count * sizeof(io_cache_page*));
    if (!grown)
        return kErrNoMemory;
    cache->directory = static_cast<io_cache_page**>(grown);
    std::memset(cache->directory + cache->directory_count, 0,
                (count - cache->directory_count) * sizeof(io_cache_page*));
    cache->directory_count = uint32_t(count);
    return kResultOk;
}

// Writes a dirty page back to the base. A page beyond what the base holds valid first has the
// base cut to that point, so that the stretch between reads as zeros there and not as bytes
// that were cut off the stream earlier.
ResultCode WriteBack(io_cache* cache, io_cache_page* page) {
    const uint32_t n = PageLength(cache, page->offset);
    if (n == 0) {
        page->flags = uint8_t(page->flags & ~io_cache_page_dirty);
        return kResultOk;
    }
    if (!cache->base.write)
        return kErrNotImplemented;
    if (page->offset > cache->base_valid && cache->base.change_size &&
        cache->base.get_size(cache->base.ctx) > cache->base_valid)
        OSTX_TRY(cache->base.change_size(cache->base.ctx, cache->base_valid));
    ResultCode error = kResultOk;
    if (cache->base.write(cache->base.ctx, page->data, n, page->offset, &error) != n)
        return error != kResultOk ? error : kErrFileDiskFull;
    cache->base_valid = std::max(cache->base_valid, page->offset + n);
    page->flags = uint8_t(page->flags & ~io_cache_page_dirty);
    return kResultOk;
}

// The page for stream page index k, fetched into a victim page when it is not in memory. A
// write covering the whole page needs nothing from the base.
ResultCode FetchPage(io_cache* cache, uint32_t index, bool wholePageWrite, io_cache_page** out) {
    OSTX_TRY(GrowDirectory(cache, index));
    if (io_cache_page* page = cache->directory[index]) {
        *out = page;
        return kResultOk;
    }
    // A page without data if there is one, else the least recently used: either is the tail.
    io_cache_page* victim = cache->tail;
    if (victim->flags & io_cache_page_dirty)
        OSTX_TRY(WriteBack(cache, victim));
    if (victim->flags & io_cache_page_has_data)
        cache->directory[victim->offset / kIoCachePageSize] = nullptr;
    victim->flags = 0;

    const uint32_t offset = index * kIoCachePageSize;
    uint32_t loaded = 0;
    if (!wholePageWrite) {
        const uint32_t valid = std::min(cache->base_valid, cache->size);
        const uint32_t want = offset >= valid ? 0 : std::min(valid - offset, kIoCachePageSize);
        if (want > 0) {
            ResultCode error = kResultOk;
            if (cache->base.read(cache->base.ctx, victim->data, want, offset, &error) != want)
                return error != kResultOk ? error : kErrFileEnd;
            loaded = want;
        }
    }
    // Bytes the base did not give are zeros: a fresh stretch must not show a previous page's.
    // A write of the whole page (which cannot fail once the page is had) sets every byte.
    if (!wholePageWrite)
        std::memset(victim->data + loaded, 0, kIoCachePageSize - loaded);
    victim->flags = io_cache_page_has_data;
    victim->offset = offset;
    cache->directory[index] = victim;
    *out = victim;
    return kResultOk;
}

bool InMemory(const io_cache* cache, uint32_t index) {
    return index < cache->directory_count && cache->directory[index] != nullptr;
}

// Bytes from pos (a page boundary) on, at most length, that lie in whole pages none of which is
// in memory, all below limit: what may pass between the base and the caller directly.
uint32_t PastThePages(const io_cache* cache, uint32_t pos, uint32_t length, uint32_t limit) {
    uint32_t run = 0;
    while (length - run >= kIoCachePageSize && uint64_t(pos) + run + kIoCachePageSize <= limit &&
           !InMemory(cache, (pos + run) / kIoCachePageSize))
        run += kIoCachePageSize;
    return run;
}

} // namespace

ResultCode ioc_open(const ioc_open_params* params, io_cache** out) {
    if (!params || !out || !params->mem || !params->base.read || !params->base.get_size)
        return kErrMissingObject;
    *out = nullptr;
    if (params->page_count == 0)
        return kErrBadArgument;
    const zuv_mem& mem = *params->mem;
    auto* cache = static_cast<io_cache*>(mem.alloc(mem.mem_ident, sizeof(io_cache)));
    if (!cache)
        return kErrNoMemory;
    std::memset(cache, 0, sizeof *cache);
    cache->base = params->base;
    cache->mem = mem;
    cache->size = params->base.get_size(params->base.ctx);
    cache->base_valid = cache->size;
    cache->write_through = params->write_through;

    uint32_t pages = params->page_count;
    while (pages > 0) {
        cache->pages = static_cast<io_cache_page*>(
            mem.alloc(mem.mem_ident, size_t(pages) * sizeof(io_cache_page)));
        if (cache->pages)
            break;
        pages /= 2;
    }
    if (!cache->pages) {
        mem.free(mem.mem_ident, cache);
        return kErrNoMemory;
    }
    cache->page_count = pages;
    for (uint32_t i = 0; i < pages; ++i) {
        cache->pages[i].next = i + 1 < pages ? &cache->pages[i + 1] : nullptr;
        cache->pages[i].prev = i > 0 ? &cache->pages[i - 1] : nullptr;
        cache->pages[i].flags = 0;
        cache->pages[i].offset = 0;
    }
    cache->head = cache->pages;
    cache->tail = &cache->pages[pages - 1];

    const size_t entries = size_t(cache->size / kIoCachePageSize) + 1 + kIoCacheDirectorySlack;
    cache->directory =
        static_cast<io_cache_page**>(mem.alloc(mem.mem_ident, entries * sizeof(io_cache_page*)));
    if (!cache->directory) {
        mem.free(mem.mem_ident, cache->pages);
        mem.free(mem.mem_ident, cache);
        return kErrNoMemory;
    }
    std::memset(cache->directory, 0, entries * sizeof(io_cache_page*));
    cache->directory_count = uint32_t(entries);
    *out = cache;
    return kResultOk;
}

void ioc_get_io(io_cache* cache, zuv_io* io) {
    if (!io)
        return;
    io->read = ioc_read;
    io->write = ioc_write;
    io->get_size = ioc_get_size;
    io->change_size = ioc_change_size;
    io->get_base = ioc_get_base;
    io->ctx = cache;
}

uint32_t ioc_read(void* ctx, void* buffer, uint32_t length, uint32_t offset, ResultCode* error) {
    io_cache* cache = Cache(ctx);
    if (length == 0 || !cache)
        return 0;
    if (offset >= cache->size) {
        if (error)
            *error = kErrFileEnd;
        return 0;
    }
    if (length > cache->size - offset) {
        length = cache->size - offset;
        if (error)
            *error = kErrFileEnd;
    }
    auto* dst = static_cast<uint8_t*>(buffer);
    uint32_t done = 0;
    while (done < length) {
        const uint32_t pos = offset + done;
        // What the base holds as it stands (below base_valid), in pages not in memory.
        if (pos % kIoCachePageSize == 0) {
            const uint32_t run =
                PastThePages(cache, pos, length - done, std::min(cache->base_valid, cache->size));
            if (run > 0) {
                ResultCode rc = kResultOk;
                if (cache->base.read(cache->base.ctx, dst + done, run, pos, &rc) != run) {
                    if (error)
                        *error = rc != kResultOk ? rc : kErrFileEnd;
                    return 0;
                }
                done += run;
                continue;
            }
        }
        io_cache_page* page = nullptr;
        const ResultCode rc = FetchPage(cache, pos / kIoCachePageSize, false, &page);
        if (rc != kResultOk) {
            if (error)
                *error = rc;
            return 0;
        }
        MoveToFront(cache, page);
        const uint32_t within = pos % kIoCachePageSize;
        const uint32_t n = std::min(length - done, kIoCachePageSize - within);
        std::memcpy(dst + done, page->data + within, n);
        done += n;
    }
    return done;
}

uint32_t ioc_write(void* ctx, const void* data, uint32_t length, uint32_t offset,
                   ResultCode* error) {
    io_cache* cache = Cache(ctx);
    if (length == 0 || !cache)
        return 0;
    if (length > UINT32_MAX - offset) {
        if (error)
            *error = kErrBadArgument;
        return 0;
    }
    auto* src = static_cast<const uint8_t*>(data);
    uint32_t done = 0;
    while (done < length) {
        const uint32_t pos = offset + done;
        const uint32_t run = cache->write_through && pos % kIoCachePageSize == 0
                                 ? PastThePages(cache, pos, length - done, UINT32_MAX)
                                 : 0;
        if (run > 0) {
            // As a write-back of these pages would go: past what the base holds valid, the base
            // is first cut to it, so that the stretch between reads as zeros there.
            ResultCode rc = kResultOk;
            if (!cache->base.write)
                rc = kErrNotImplemented;
            else if (pos > cache->base_valid && cache->base.change_size &&
                     cache->base.get_size(cache->base.ctx) > cache->base_valid)
                rc = cache->base.change_size(cache->base.ctx, cache->base_valid);
            if (rc == kResultOk &&
                cache->base.write(cache->base.ctx, src + done, run, pos, &rc) != run &&
                rc == kResultOk)
                rc = kErrFileDiskFull;
            if (rc != kResultOk) {
                if (error)
                    *error = rc;
                return 0;
            }
            done += run;
            cache->size = std::max(cache->size, offset + done);
            cache->base_valid = std::max(cache->base_valid, offset + done);
            continue;
        }
        const uint32_t within = pos % kIoCachePageSize;
        const uint32_t n = std::min(length - done, kIoCachePageSize - within);
        io_cache_page* page = nullptr;
        const ResultCode rc =
            FetchPage(cache, pos / kIoCachePageSize, n == kIoCachePageSize, &page);
        if (rc != kResultOk) {
            if (error)
                *error = rc;
            return 0;
        }
        page->flags |= io_cache_page_dirty;
        MoveToFront(cache, page);
        std::memcpy(page->data + within, src + done, n);
        done += n;
        cache->size = std::max(cache->size, offset + done);
    }
    return done;
}

uint32_t ioc_get_size(void* ctx) {
    return ctx ? Cache(ctx)->size : 0;
}

ResultCode ioc_change_size(void* ctx, uint32_t size) {
    io_cache* cache = Cache(ctx);
    if (!cache)
        return kResultOk;
    if (size < cache->size) {
        for (uint32_t i = 0; i < cache->page_count; ++i) {
            io_cache_page& page = cache->pages[i];
            if (!(page.flags & io_cache_page_has_data))
                continue;
            if (page.offset >= size) {
                cache->directory[page.offset / kIoCachePageSize] = nullptr;
                page.flags = 0;
                MoveToBack(cache, &page);
            } else if (size - page.offset < kIoCachePageSize) {
                // Keeps the page's bytes past the new end at zero, as grown bytes read.
                std::memset(page.data + (size - page.offset), 0,
                            kIoCachePageSize - (size - page.offset));
            }
        }
        cache->base_valid = std::min(cache->base_valid, size);
    }
    cache->size = size;
    return kResultOk;
}

const zuv_io* ioc_get_base(const zuv_io* io, int32_t kind) {
    if (!io)
        return nullptr;
    if (kind == zuv_io_kind_cache)
        return io;
    const io_cache* cache = static_cast<const io_cache*>(io->ctx);
    if (!cache || !cache->base.get_base)
        return nullptr;
    return cache->base.get_base(&cache->base, kind);
}

ResultCode ioc_flush(io_cache* cache) {
    if (!cache)
        return kErrMissingObject;
    const uint32_t baseSize = cache->base.get_size(cache->base.ctx);
    bool dirty = false;
    for (uint32_t i = 0; i < cache->page_count; ++i)
        dirty = dirty || (cache->pages[i].flags & io_cache_page_dirty) != 0;
    if (!cache->base.change_size || !cache->base.write) {
        if (dirty || baseSize != cache->size)
            return kErrNotImplemented;
        return kResultOk;
    }
    // Bytes the base holds beyond what is valid were cut off the stream: cut them off the base
    // too, so that growing it again gives zeros there.
    if (baseSize > cache->base_valid && cache->size > cache->base_valid)
        OSTX_TRY(cache->base.change_size(cache->base.ctx, cache->base_valid));
    OSTX_TRY(cache->base.change_size(cache->base.ctx, cache->size));
    cache->base_valid = cache->size;
    // In the stream's order, so that the base sees one sequential pass.
    for (uint32_t i = 0; i < cache->directory_count; ++i) {
        io_cache_page* page = cache->directory[i];
        if (page && (page->flags & io_cache_page_dirty))
            OSTX_TRY(WriteBack(cache, page));
    }
    return kResultOk;
}

void ioc_discard(io_cache** cache) {
    if (!cache || !*cache)
        return;
    io_cache* c = *cache;
    const zuv_mem mem = c->mem;
    mem.free(mem.mem_ident, c->pages);
    mem.free(mem.mem_ident, c->directory);
    mem.free(mem.mem_ident, c);
    *cache = nullptr;
}
