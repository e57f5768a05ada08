/*
 * Edits splice a table of extents, and reads walk it, copying from edit buffers or calling the
 * base at the recorded offset. iod_write and iod_insert drop empty requests and hand over to Write
 * and Insert, which send bytes at or past the end to WriteAtEnd. Find turns a logical offset into
 * a table index; Replace swaps entries and ShiftStarts renumbers those behind. An edit that may
 * add entries calls EnsureRoom first, since that can fail and can move the table. Checks and
 * allocations come before the first change to the extents, so a failed edit leaves the stream as
 * it was.
 */
#include "sheet/core/io-diff.h"

#include <algorithm>
#include <cstring>

namespace {

// Free entries below which the table grows before an edit; no edit adds more than two.
constexpr uint32_t kIodMinFree = 10;

io_diff* Diff(void* ctx) {
    return static_cast<io_diff*>(ctx);
}

uint32_t Len(const iod_extent& e) {
    return e.length & kIodExtentMaxLength;
}
bool InMemory(const iod_extent& e) {
    return (e.length & kIodExtentInMemory) != 0;
}
// Cannot wrap: Write and Insert refuse any edit that would take the stream past UINT32_MAX.
uint32_t End(const iod_extent& e) {
    return e.start + Len(e);
}
iod_extent MemoryExtent(uint32_t start, uint32_t length, uint8_t* buffer) {
    iod_extent e{};
    e.start = start;
    e.length = length | kIodExtentInMemory;
    e.buffer = buffer;
    return e;
}
// The length must not exceed kIodExtentMaxLength, or its top bit would mark the extent as a memory
// one and base_offset would be taken for a pointer.
iod_extent BaseExtent(uint32_t start, uint32_t length, uint32_t baseOffset) {
    iod_extent e{};
    e.start = start;
    e.length = length;
    e.base_offset = baseOffset;
    return e;
}

// The extents have no gaps between them, so the end of the last one is the size of the whole
// stream.
uint32_t Size(const io_diff* diff) {
    return diff->count ? End(diff->extents[diff->count - 1]) : 0;
}

// A request for zero bytes asks for one, so that callers can take null to mean that memory ran
// out.
uint8_t* Alloc(io_diff* diff, uint32_t n) {
    return static_cast<uint8_t*>(diff->mem.alloc(diff->mem.mem_ident, n ? n : 1));
}
// Callers store the result in the extent only after checking it, because on failure the extent
// goes on using its old block.
uint8_t* Realloc(io_diff* diff, uint8_t* block, uint32_t n) {
    return static_cast<uint8_t*>(diff->mem.realloc(diff->mem.mem_ident, block, n ? n : 1));
}
// The flag tells which member of the union is live; for a base extent the same storage holds an
// offset, which must not reach free.
void FreeExtent(io_diff* diff, iod_extent& e) {
    if (InMemory(e))
        diff->mem.free(diff->mem.mem_ident, e.buffer);
}

// The extent holding offset, or the count when offset is at or beyond the end.
uint32_t Find(const io_diff* diff, uint32_t offset) {
    if (diff->count == 0 || offset >= Size(diff))
        return diff->count;
    // The extent at lo starts at or before offset throughout: entry 0 starts at 0, and lo moves to
    // mid only when mid starts no later than offset.
    uint32_t lo = 0, hi = diff->count - 1;
    while (hi - lo > 1) {
        const uint32_t mid = lo + (hi - lo) / 2;
        if (offset < diff->extents[mid].start)
            hi = mid - 1;
        else
            lo = mid;
    }
    // The search stops with at most two candidates, so this steps forward once at most. With
    // starts 0, 40 and 50 and offset 45, mid is 1, lo becomes 1, and the extent ending at 50 is
    // the answer.
    uint32_t i = lo;
    while (i < diff->count && End(diff->extents[i]) <= offset)
        ++i;
    return i;
}

// Callers must take references into the table after this call, not before, since the realloc may
// move it. A table of 5000 entries grows to 7500 once fewer than 10 are free, that is from 4991
// entries on.
ResultCode EnsureRoom(io_diff* diff) {
    if (diff->capacity - diff->count >= kIodMinFree)
        return kResultOk;
    size_t grown = size_t(diff->capacity) * 3 / 2;
    grown = std::max<size_t>(grown, size_t(diff->count) + kIodMinFree);
    // Keeps the table's size in bytes within 32 bits, and with it the new capacity.
    if (grown > UINT32_MAX / sizeof(iod_extent))
        return kErrNoMemory;
    void* table = diff->mem.realloc(diff->mem.mem_ident, diff->extents, grown * sizeof(iod_extent));
    if (!table)
        return kErrNoMemory;
    diff->extents = static_cast<iod_extent*>(table);
    diff->capacity = uint32_t(grown);
    return kResultOk;
}

// Replaces the k entries at index i with the r given ones; the room was ensured before.
void Replace(io_diff* diff, uint32_t i, uint32_t k, const iod_extent* with, uint32_t r) {
    iod_extent* t = diff->extents;
    // The tail has to move before the new entries are copied in, or a growing replacement would
    // overwrite its first entries. The given entries must lie outside the table, as they are read
    // after that move.
    const uint32_t tail = diff->count - (i + k);
    if (r != k)
        std::memmove(t + i + r, t + i + k, size_t(tail) * sizeof(iod_extent));
    std::memcpy(t + i, with, size_t(r) * sizeof(iod_extent));
    diff->count = diff->count - k + r;
}

// Entries before from keep their starts. The delta is unsigned, so the direction is passed
// separately.
void ShiftStarts(io_diff* diff, uint32_t from, uint32_t delta, bool up) {
    iod_extent* t = diff->extents;
    if (up) {
        for (uint32_t j = from; j < diff->count; ++j)
            t[j].start += delta;
    } else {
        for (uint32_t j = from; j < diff->count; ++j)
            t[j].start -= delta;
    }
}

void SetError(ResultCode* error, ResultCode rc) {
    if (error)
        *error = rc;
}

void FreeAllBuffers(io_diff* diff) {
    for (uint32_t j = 0; j < diff->count; ++j)
        FreeExtent(diff, diff->extents[j]);
    diff->count = 0;
}

// Writing at or beyond the end: the last memory extent grows, or a new one follows.
ResultCode WriteAtEnd(io_diff* diff, const uint8_t* data, uint32_t length, uint32_t offset) {
    const uint32_t size = Size(diff);
    // With a size of 100, a write of 10 bytes at 120 has a gap of 20: either the last buffer grows
    // by 30 bytes, or a new extent of 30 starts at 100. The gap's zeros are stored like edited
    // bytes, so the extents stay contiguous.
    const uint32_t gap = offset - size;
    if (diff->count > 0 && InMemory(diff->extents[diff->count - 1])) {
        iod_extent& last = diff->extents[diff->count - 1];
        // Summed in 64 bits, since the three parts together can exceed 32 bits before the limit is
        // tested.
        const uint64_t grown = uint64_t(Len(last)) + gap + length;
        if (grown > kIodExtentMaxLength)
            return kErrBadArgument;
        uint8_t* buf = Realloc(diff, last.buffer, uint32_t(grown));
        if (!buf)
            return kErrNoMemory;
        std::memset(buf + Len(last), 0, gap);
        std::memcpy(buf + Len(last) + gap, data, length);
        last.buffer = buf;
        last.length = uint32_t(grown) | kIodExtentInMemory;
        return kResultOk;
    }
    const uint64_t n = uint64_t(gap) + length;
    if (n > kIodExtentMaxLength)
        return kErrBadArgument;
    OSTX_TRY(EnsureRoom(diff));
    uint8_t* buf = Alloc(diff, uint32_t(n));
    if (!buf)
        return kErrNoMemory;
    std::memset(buf, 0, gap);
    std::memcpy(buf + gap, data, length);
    diff->extents[diff->count++] = MemoryExtent(size, uint32_t(n), buf);
    return kResultOk;
}

ResultCode Write(io_diff* diff, const uint8_t* data, uint32_t length, uint32_t offset) {
    // Rules out a wrap in offset + length, on which every comparison with end below relies.
    if (length > UINT32_MAX - offset)
        return kErrBadArgument;
    const uint32_t size = Size(diff);
    if (offset >= size)
        return WriteAtEnd(diff, data, length, offset);
    const uint32_t end = offset + length;
    const uint32_t i = Find(diff, offset);
    iod_extent& ei = diff->extents[i];
    // A write wholly inside one memory extent overwrites its bytes in place and needs neither
    // memory nor a table change.
    if (InMemory(ei) && end <= End(ei)) {
        std::memcpy(ei.buffer + (offset - ei.start), data, length);
        return kResultOk;
    }
    // The last extent touched is found through end - 1, the last byte written; end itself may
    // already belong to the next extent. A write running past the stream's end touches everything
    // up to the last entry.
    const uint32_t h = end >= size ? diff->count - 1 : Find(diff, end - 1);
    // A copy, because EnsureRoom may move the table and the entry is still needed afterwards.
    const iod_extent eh = diff->extents[h];

    // The new memory extent takes a memory neighbour's bytes on either side, so that adjacent
    // edits stay in one buffer.
    const uint32_t prefix = InMemory(ei) ? offset - ei.start : 0;
    const uint32_t suffix = (InMemory(eh) && end < End(eh)) ? End(eh) - end : 0;
    const uint64_t total = uint64_t(prefix) + length + suffix;
    if (total > kIodExtentMaxLength)
        return kErrBadArgument;
    OSTX_TRY(EnsureRoom(diff));
    iod_extent& first = diff->extents[i]; // the table may have moved
    // With a prefix the first extent's block is grown and its leading bytes stay in place. The
    // suffix is then never in that same block: a write ending inside the memory extent it began in
    // has returned above, so eh.buffer is still valid after the realloc.
    uint8_t* buf =
        prefix ? Realloc(diff, first.buffer, uint32_t(total)) : Alloc(diff, uint32_t(total));
    if (!buf)
        return kErrNoMemory;
    if (prefix)
        first.buffer = buf; // the old block is gone
    std::memcpy(buf + prefix, data, length);
    if (suffix)
        std::memcpy(buf + prefix + length, eh.buffer + (end - eh.start), suffix);

    // At most three entries result. Writing 10 bytes at 40 into a base extent of 0 to 100 gives
    // base 0 to 40, memory 40 to 50, and base 50 to 100 with base_offset advanced by 50.
    iod_extent with[3];
    uint32_t r = 0;
    if (!InMemory(first) && offset > first.start)
        with[r++] = BaseExtent(first.start, offset - first.start, first.base_offset);
    with[r++] = MemoryExtent(offset - prefix, uint32_t(total), buf);
    if (!InMemory(eh) && end < End(eh))
        with[r++] = BaseExtent(end, End(eh) - end, eh.base_offset + (end - eh.start));
    // The suffix has been copied by now, so the last extent's block can go as well. Base extents
    // in the range are passed too, and FreeExtent ignores them.
    for (uint32_t j = i; j <= h; ++j) {
        if (j == i && prefix)
            continue; // its block became buf
        FreeExtent(diff, diff->extents[j]);
    }
    Replace(diff, i, h - i + 1, with, r);
    return kResultOk;
}

ResultCode Insert(io_diff* diff, const uint8_t* data, uint32_t length, uint32_t offset) {
    const uint32_t size = Size(diff);
    if (diff->count == 0 || offset >= size)
        return Write(diff, data, length, offset);
    if (length > UINT32_MAX - size)
        return kErrBadArgument;
    // Comes before Find and the reference e, which would otherwise point into the old table.
    OSTX_TRY(EnsureRoom(diff));
    uint32_t i = Find(diff, offset);
    // At the start of an extent after a memory one, the bytes join that one's end.
    const bool joinPrevious =
        offset == diff->extents[i].start && i > 0 && InMemory(diff->extents[i - 1]);
    const uint32_t target = joinPrevious ? i - 1 : i;
    iod_extent& e = diff->extents[target];
    if (InMemory(e)) {
        const uint32_t len = Len(e);
        if (uint64_t(len) + length > kIodExtentMaxLength)
            return kErrBadArgument;
        uint8_t* buf = Realloc(diff, e.buffer, len + length);
        if (!buf)
            return kErrNoMemory;
        // When joining the previous extent, at equals len: nothing moves and the bytes are
        // appended. Otherwise the bytes behind the insertion point make room first.
        const uint32_t at = offset - e.start;
        std::memmove(buf + at + length, buf + at, len - at);
        std::memcpy(buf + at, data, length);
        e.buffer = buf;
        e.length = (len + length) | kIodExtentInMemory;
        ShiftStarts(diff, target + 1, length, true);
        return kResultOk;
    }
    if (length > kIodExtentMaxLength)
        return kErrBadArgument;
    uint8_t* buf = Alloc(diff, length);
    if (!buf)
        return kErrNoMemory;
    std::memcpy(buf, data, length);
    // Here e is a base extent, so no join took place and target equals i. At its very start it
    // needs no split: the new extent goes in front, and e is shifted with the rest.
    if (offset == e.start) {
        const iod_extent with[2] = {MemoryExtent(offset, length, buf), e};
        Replace(diff, i, 1, with, 2);
        ShiftStarts(diff, i + 1, length, true);
    } else {
        // Inserting 10 bytes at 40 into a base extent of 0 to 100 gives base 0 to 40, memory 40 to
        // 50, and a base rest of 60 bytes read from base offset 40. The rest is entered with start
        // 40, and the shift from i + 2 takes it to 50.
        const uint32_t cut = offset - e.start;
        const iod_extent with[3] = {BaseExtent(e.start, cut, e.base_offset),
                                    MemoryExtent(offset, length, buf),
                                    BaseExtent(offset, Len(e) - cut, e.base_offset + cut)};
        Replace(diff, i, 1, with, 3);
        ShiftStarts(diff, i + 2, length, true);
    }
    return kResultOk;
}

} // namespace

ResultCode iod_open(const iod_open_params* params, io_diff** out) {
    if (!params || !out || !params->mem)
        return kErrMissingObject;
    *out = nullptr;
    const zuv_mem& mem = *params->mem;
    auto* diff = static_cast<io_diff*>(mem.alloc(mem.mem_ident, sizeof(io_diff)));
    if (!diff)
        return kErrNoMemory;
    // The zeroed count lets iod_reset_to_new_base run on the new record, and second_cache stays
    // null when there is no second store to cache.
    std::memset(diff, 0, sizeof *diff);
    diff->mem = mem;
    diff->extents = static_cast<iod_extent*>(
        mem.alloc(mem.mem_ident, size_t(kIodInitialCapacity) * sizeof(iod_extent)));
    if (!diff->extents) {
        mem.free(mem.mem_ident, diff);
        return kErrNoMemory;
    }
    diff->capacity = kIodInitialCapacity;
    diff->second = params->second;
    if (params->second.read && params->second.get_size) {
        ioc_open_params cacheParams{params->second, &diff->mem, 1};
        const ResultCode rc = ioc_open(&cacheParams, &diff->second_cache);
        if (rc != kResultOk) {
            mem.free(mem.mem_ident, diff->extents);
            mem.free(mem.mem_ident, diff);
            return rc;
        }
    }
    iod_reset_to_new_base(diff, &params->base);
    *out = diff;
    return kResultOk;
}

// Insertion and deletion have no slot in zuv_io, so callers need the overlay itself for iod_insert
// and iod_delete.
void iod_get_io(io_diff* diff, zuv_io* io) {
    if (!io)
        return;
    io->read = iod_read;
    io->write = iod_write;
    io->get_size = iod_get_size;
    io->change_size = iod_change_size;
    io->get_base = iod_get_base;
    io->ctx = diff;
}

// The error is written only on failure, so the caller must set it beforehand to tell a short read
// from a full one.
uint32_t iod_read(void* ctx, void* buffer, uint32_t length, uint32_t offset, ResultCode* error) {
    io_diff* diff = Diff(ctx);
    if (length == 0 || !diff)
        return 0;
    auto* dst = static_cast<uint8_t*>(buffer);
    uint32_t i = Find(diff, offset);
    uint32_t done = 0;
    while (done < length) {
        if (i >= diff->count) {
            SetError(error, kErrFileEnd);
            break;
        }
        const iod_extent& e = diff->extents[i];
        const uint32_t pos = offset + done;
        // Nonzero only in the first extent; later ones are entered at their start because extents
        // are contiguous.
        const uint32_t within = pos - e.start;
        const uint32_t n = std::min(Len(e) - within, length - done);
        if (InMemory(e)) {
            std::memcpy(dst + done, e.buffer + within, n);
        } else {
            ResultCode rc = kResultOk;
            // A short base read counts for nothing: done stays at the end of the previous extent,
            // though the buffer beyond may have been written.
            if (!diff->base.read ||
                diff->base.read(diff->base.ctx, dst + done, n, e.base_offset + within, &rc) != n) {
                SetError(error, rc != kResultOk ? rc : kErrFileEnd);
                break;
            }
        }
        done += n;
        ++i;
    }
    return done;
}

uint32_t iod_write(void* ctx, const void* data, uint32_t length, uint32_t offset,
                   ResultCode* error) {
    io_diff* diff = Diff(ctx);
    // An empty write must not go further, as it could put an extent of length zero into the table.
    if (length == 0 || !diff)
        return 0;
    const ResultCode rc = Write(diff, static_cast<const uint8_t*>(data), length, offset);
    if (rc != kResultOk) {
        SetError(error, rc);
        return 0;
    }
    return length;
}

uint32_t iod_insert(void* ctx, const void* data, uint32_t length, uint32_t offset,
                    ResultCode* error) {
    io_diff* diff = Diff(ctx);
    if (length == 0 || !diff)
        return 0;
    const ResultCode rc = Insert(diff, static_cast<const uint8_t*>(data), length, offset);
    if (rc != kResultOk) {
        SetError(error, rc);
        return 0;
    }
    return length;
}

ResultCode iod_delete(void* ctx, uint32_t offset, uint32_t length) {
    io_diff* diff = Diff(ctx);
    if (!diff)
        return kErrMissingObject;
    const uint32_t size = Size(diff);
    if (length == 0 || offset >= size)
        return kResultOk;
    // Cutting the middle out of a base extent leaves two entries where there was one, so even a
    // deletion may need room.
    OSTX_TRY(EnsureRoom(diff));
    const uint32_t end = offset + std::min(length, size - offset);
    const uint32_t removed = end - offset;
    const uint32_t i = Find(diff, offset);
    const uint32_t h = Find(diff, end - 1);
    const iod_extent ei = diff->extents[i];
    const iod_extent eh = diff->extents[h];

    // Deleting 40 to 60 from a base extent of 0 to 100 leaves base 0 to 40 and a second piece of
    // 40 bytes at start 40, read from base offset 60. No base bytes are touched.
    iod_extent with[2];
    uint32_t r = 0;
    if (i == h && InMemory(ei) && (offset > ei.start || end < End(ei))) {
        // Inside one memory extent: its bytes move down, its block stays.
        std::memmove(ei.buffer + (offset - ei.start), ei.buffer + (end - ei.start), End(ei) - end);
        with[r++] = MemoryExtent(ei.start, Len(ei) - removed, ei.buffer);
    } else {
        if (offset > ei.start) {
            iod_extent keep = ei;
            keep.length = (offset - ei.start) | (ei.length & kIodExtentInMemory);
            with[r++] = keep; // a memory block keeps its bytes before the cut
        }
        if (end < End(eh)) {
            const uint32_t skip = end - eh.start;
            if (InMemory(eh)) {
                // The last extent touched is another than the first here: its tail moves to
                // the front of its block.
                std::memmove(eh.buffer, eh.buffer + skip, End(eh) - end);
                with[r++] = MemoryExtent(offset, End(eh) - end, eh.buffer);
            } else {
                with[r++] = BaseExtent(offset, End(eh) - end, eh.base_offset + skip);
            }
        }
        for (uint32_t j = i; j <= h; ++j) {
            // A block lives on if a piece of its extent does. An extent deleted whole is neither
            // case, and its buffer is freed.
            const bool keptFirst = j == i && offset > ei.start;
            const bool keptLast = j == h && end < End(eh);
            if (!keptFirst && !keptLast)
                FreeExtent(diff, diff->extents[j]);
        }
    }
    Replace(diff, i, h - i + 1, with, r);
    // The surviving tail piece was entered with its final start, so only the entries behind the
    // replacements move down.
    ShiftStarts(diff, i + r, removed, false);
    return kResultOk;
}

uint32_t iod_get_size(void* ctx) {
    return ctx ? Size(Diff(ctx)) : 0;
}

ResultCode iod_change_size(void* ctx, uint32_t size) {
    io_diff* diff = Diff(ctx);
    if (!diff)
        return kErrMissingObject;
    const uint32_t current = Size(diff);
    if (size == current)
        return kResultOk;
    if (size < current) {
        if (size == 0) {
            FreeAllBuffers(diff);
            return kResultOk;
        }
        // Looks up the last byte kept, so a cut exactly on a boundary leaves no empty extent. With
        // extents starting at 0, 40 and 50, a size of 50 keeps the first two whole, and 45
        // shortens the second to 5.
        const uint32_t j = Find(diff, size - 1);
        for (uint32_t k = j + 1; k < diff->count; ++k)
            FreeExtent(diff, diff->extents[k]);
        diff->count = j + 1;
        iod_extent& e = diff->extents[j];
        // Only the length changes; a memory block keeps its allocation, and the next growth
        // reallocates it to the size then needed.
        e.length = (size - e.start) | (e.length & kIodExtentInMemory);
        return kResultOk;
    }
    // Growing: zeros at the end, as a write of nothing at the new end would leave.
    const uint32_t grow = size - current;
    if (diff->count > 0 && InMemory(diff->extents[diff->count - 1])) {
        iod_extent& last = diff->extents[diff->count - 1];
        if (uint64_t(Len(last)) + grow > kIodExtentMaxLength)
            return kErrBadArgument;
        uint8_t* buf = Realloc(diff, last.buffer, Len(last) + grow);
        if (!buf)
            return kErrNoMemory;
        std::memset(buf + Len(last), 0, grow);
        last.buffer = buf;
        last.length = (Len(last) + grow) | kIodExtentInMemory;
        return kResultOk;
    }
    if (grow > kIodExtentMaxLength)
        return kErrBadArgument;
    OSTX_TRY(EnsureRoom(diff));
    uint8_t* buf = Alloc(diff, grow);
    if (!buf)
        return kErrNoMemory;
    std::memset(buf, 0, grow);
    diff->extents[diff->count++] = MemoryExtent(current, grow, buf);
    return kResultOk;
}

const zuv_io* iod_get_base(const zuv_io* io, int32_t kind) {
    if (!io)
        return nullptr;
    if (kind == zuv_io_kind_diff)
        return io;
    const io_diff* diff = static_cast<const io_diff*>(io->ctx);
    if (!diff || !diff->base.get_base)
        return nullptr;
    // The base gets its own zuv_io, not the overlay's, so that it finds its own ctx there.
    return diff->base.get_base(&diff->base, kind);
}

void iod_reset_to_new_base(io_diff* diff, const zuv_io* io) {
    if (!diff)
        return;
    // Unsaved edits are lost here, and the count returns to zero so that the new base extents fill
    // the table from its first entry.
    FreeAllBuffers(diff);
    if (!io) {
        std::memset(&diff->base, 0, sizeof diff->base);
        return;
    }
    diff->base = *io;
    // Such a base is still stored for iod_get_base, but the stream starts out empty.
    if (!io->read || !io->get_size)
        return;
    // A base of 2 GB or more takes two extents (the table has room for far more).
    uint32_t left = io->get_size(io->ctx);
    uint32_t at = 0;
    while (left > 0) {
        const uint32_t n = std::min(left, kIodExtentMaxLength);
        // Logical and base offsets are equal until the first edit shifts them apart.
        diff->extents[diff->count++] = BaseExtent(at, n, at);
        at += n;
        left -= n;
    }
}

void iod_discard(io_diff** diff) {
    if (!diff || !*diff)
        return;
    io_diff* d = *diff;
    // Copied out, because the record that holds the allocator is itself freed last.
    const zuv_mem mem = d->mem;
    FreeAllBuffers(d);
    ioc_discard(&d->second_cache);
    mem.free(mem.mem_ident, d->extents);
    mem.free(mem.mem_ident, d);
    *diff = nullptr;
}
