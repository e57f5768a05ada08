#include "sheet/core/io/io-diff.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace {

// Directory slots kept free before an edit; an edit adds at most one chunk.
constexpr uint32_t kIodMinFreeChunks = 2;
// The fewest entries a full chunk passes to a neighbour, so that passing is not repeated at
// every insertion.
constexpr uint32_t kIodMinPass = 8;

io_diff* Diff(void* ctx) {
    return static_cast<io_diff*>(ctx);
}

uint32_t Len(const iod_extent& e) {
    return e.length & kIodExtentMaxLength;
}
bool InMemory(const iod_extent& e) {
    return (e.length & kIodExtentInMemory) != 0;
}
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
iod_extent BaseExtent(uint32_t start, uint32_t length, uint32_t baseOffset) {
    iod_extent e{};
    e.start = start;
    e.length = length;
    e.base_offset = baseOffset;
    e.aside = 0;
    return e;
}
// A part of a stored (not in memory) extent: in the same store.
iod_extent StoredPart(const iod_extent& from, uint32_t start, uint32_t length,
                      uint32_t baseOffset) {
    iod_extent e = BaseExtent(start, length, baseOffset);
    e.aside = from.aside;
    return e;
}

uint8_t* Alloc(io_diff* diff, uint32_t n) {
    return static_cast<uint8_t*>(diff->mem.alloc(diff->mem.mem_ident, n ? n : 1));
}
uint8_t* Realloc(io_diff* diff, uint8_t* block, uint32_t n) {
    return static_cast<uint8_t*>(diff->mem.realloc(diff->mem.mem_ident, block, n ? n : 1));
}
// A memory extent cut short keeps only its bytes: the block shrinks to them, so that bytes
// moved elsewhere are not held twice. Writes that cut one extent after another (a save
// rewriting a sheet's row blocks in stream order) would otherwise leave each cut head holding
// the whole block it was cut from. A shrink that fails keeps the block as it was.
void ShrinkToFit(io_diff* diff, iod_extent& e) {
    if (!InMemory(e))
        return;
    if (uint8_t* fitted = Realloc(diff, e.buffer, Len(e)))
        e.buffer = fitted;
}
// Whether length more bytes may join memory extent e (see kIodJoinLimit).
bool Joins(const iod_extent& e, uint64_t length) {
    return InMemory(e) && uint64_t(Len(e)) + length <= kIodJoinLimit;
}
void FreeExtent(io_diff* diff, iod_extent& e) {
    if (InMemory(e))
        diff->mem.free(diff->mem.mem_ident, e.buffer);
}

void SetError(ResultCode* error, ResultCode rc) {
    if (error)
        *error = rc;
}

// --- Chunk lengths: a Fenwick tree over the directory -------------------------------------

uint32_t ChunkLen(const iod_chunk* chunk) {
    return chunk->count ? End(chunk->extents[chunk->count - 1]) : 0;
}

// Bytes in the chunks before chunk c. The sums wrap modulo 2^32 while a length shrinks; the
// stream never passes 4 GB, so every true sum fits.
uint32_t SumBefore(const io_diff* diff, uint32_t c) {
    uint32_t sum = 0;
    for (uint32_t i = c; i > 0; i &= i - 1)
        sum += diff->chunk_sums[i];
    return sum;
}

void AddToChunk(io_diff* diff, uint32_t c, uint32_t delta) {
    for (uint32_t i = c + 1; i <= diff->chunk_count; i += i & (0u - i))
        diff->chunk_sums[i] += delta;
}

// After chunk c's length changed in place.
void RefreshSum(io_diff* diff, uint32_t c) {
    const uint32_t had = SumBefore(diff, c + 1) - SumBefore(diff, c);
    AddToChunk(diff, c, ChunkLen(diff->chunks[c]) - had);
}

// After the directory itself changed (a chunk added, dropped or merged).
void RebuildSums(io_diff* diff) {
    uint32_t* t = diff->chunk_sums;
    const uint32_t n = diff->chunk_count;
    for (uint32_t i = 1; i <= n; ++i)
        t[i] = ChunkLen(diff->chunks[i - 1]);
    for (uint32_t i = 1; i <= n; ++i) {
        const uint32_t j = i + (i & (0u - i));
        if (j <= n)
            t[j] += t[i];
    }
}

uint32_t Size(const io_diff* diff) {
    return SumBefore(diff, diff->chunk_count);
}

// --- Places in the table ------------------------------------------------------------------

// Entry s of chunk c, the chunk beginning at logical offset base. {chunk_count, 0} is the end.
struct Pos {
    uint32_t c;
    uint32_t s;
    uint32_t base;
};

bool Same(Pos a, Pos b) {
    return a.c == b.c && a.s == b.s;
}
iod_extent& At(const io_diff* diff, Pos p) {
    return diff->chunks[p.c]->extents[p.s];
}
// The extent at p with its logical start.
iod_extent Absolute(const io_diff* diff, Pos p) {
    iod_extent e = At(diff, p);
    e.start += p.base;
    return e;
}

Pos Next(const io_diff* diff, Pos p) {
    const iod_chunk* chunk = diff->chunks[p.c];
    if (p.s + 1 < chunk->count)
        return {p.c, p.s + 1, p.base};
    return {p.c + 1, 0, p.base + ChunkLen(chunk)};
}
Pos Prev(const io_diff* diff, Pos p) {
    if (p.s > 0)
        return {p.c, p.s - 1, p.base};
    const iod_chunk* chunk = diff->chunks[p.c - 1];
    return {p.c - 1, chunk->count - 1, p.base - ChunkLen(chunk)};
}
Pos EndPos(const io_diff* diff) {
    return {diff->chunk_count, 0, Size(diff)};
}
Pos LastPos(const io_diff* diff) {
    const uint32_t c = diff->chunk_count - 1;
    const iod_chunk* chunk = diff->chunks[c];
    return {c, chunk->count - 1, Size(diff) - ChunkLen(chunk)};
}

// The extent holding offset, which lies before the end: the chunk by descending the sums,
// then a binary search on the chunk's starts.
Pos Locate(const io_diff* diff, uint32_t offset) {
    uint32_t c = 0;
    uint32_t rest = offset;
    for (uint32_t step = std::bit_floor(diff->chunk_count); step > 0; step >>= 1) {
        if (c + step <= diff->chunk_count && diff->chunk_sums[c + step] <= rest) {
            c += step;
            rest -= diff->chunk_sums[c];
        }
    }
    const iod_chunk* chunk = diff->chunks[c];
    const iod_extent* after =
        std::upper_bound(chunk->extents, chunk->extents + chunk->count, rest,
                         [](uint32_t at, const iod_extent& e) { return at < e.start; });
    return {c, uint32_t(after - chunk->extents) - 1, offset - rest};
}

// Locate, starting from the extent the last read ended in and the one after it.
Pos LocateFromHint(const io_diff* diff, uint32_t offset) {
    if (diff->read_hint_valid && diff->read_hint[0] < diff->chunk_count &&
        diff->read_hint[1] < diff->chunks[diff->read_hint[0]]->count) {
        Pos p{diff->read_hint[0], diff->read_hint[1], diff->read_hint[2]};
        for (int tries = 0; tries < 2 && p.c < diff->chunk_count; ++tries) {
            const iod_extent& e = At(diff, p);
            const uint32_t start = p.base + e.start;
            if (offset < start)
                break;
            if (offset - start < Len(e))
                return p;
            p = Next(diff, p);
        }
    }
    return Locate(diff, offset);
}

void DropReadHint(io_diff* diff) {
    diff->read_hint_valid = false;
}

// --- Chunks and the directory -------------------------------------------------------------

size_t DirectoryBytes(uint32_t capacity) {
    return size_t(capacity) * sizeof(iod_chunk*) + (size_t(capacity) + 1) * sizeof(uint32_t);
}

// A directory block: the chunk pointers, then the sums.
ResultCode AllocDirectory(const zuv_mem& mem, uint32_t capacity, iod_chunk*** chunks,
                          uint32_t** sums) {
    void* block = mem.alloc(mem.mem_ident, DirectoryBytes(capacity));
    if (!block)
        return kErrNoMemory;
    *chunks = static_cast<iod_chunk**>(block);
    *sums = reinterpret_cast<uint32_t*>(*chunks + capacity);
    (*sums)[0] = 0;
    return kResultOk;
}

iod_chunk* AllocChunk(const zuv_mem& mem) {
    auto* chunk = static_cast<iod_chunk*>(mem.alloc(mem.mem_ident, sizeof(iod_chunk)));
    if (chunk)
        chunk->count = 0;
    return chunk;
}

// Room for the one chunk an edit may add, and the spare chunk it would take; nothing of the
// stream changes when that fails.
ResultCode Reserve(io_diff* diff) {
    if (diff->chunk_capacity - diff->chunk_count < kIodMinFreeChunks) {
        const uint64_t grown = std::max<uint64_t>(uint64_t(diff->chunk_capacity) * 3 / 2,
                                                  uint64_t(diff->chunk_count) + kIodMinFreeChunks);
        if (grown > UINT32_MAX / (sizeof(iod_chunk*) + sizeof(uint32_t)))
            return kErrNoMemory;
        iod_chunk** chunks = nullptr;
        uint32_t* sums = nullptr;
        OSTX_TRY(AllocDirectory(diff->mem, uint32_t(grown), &chunks, &sums));
        std::memcpy(chunks, diff->chunks, size_t(diff->chunk_count) * sizeof(iod_chunk*));
        std::memcpy(sums, diff->chunk_sums, (size_t(diff->chunk_count) + 1) * sizeof(uint32_t));
        diff->mem.free(diff->mem.mem_ident, diff->chunks);
        diff->chunks = chunks;
        diff->chunk_sums = sums;
        diff->chunk_capacity = uint32_t(grown);
    }
    if (!diff->spare) {
        diff->spare = AllocChunk(diff->mem);
        if (!diff->spare)
            return kErrNoMemory;
    }
    return kResultOk;
}

// Puts the spare chunk (reserved before) into the directory at c. The sums need rebuilding.
iod_chunk* AddChunk(io_diff* diff, uint32_t c) {
    iod_chunk* chunk = diff->spare;
    diff->spare = nullptr;
    chunk->count = 0;
    std::memmove(diff->chunks + c + 1, diff->chunks + c,
                 size_t(diff->chunk_count - c) * sizeof(iod_chunk*));
    diff->chunks[c] = chunk;
    ++diff->chunk_count;
    return chunk;
}

// Takes chunks [c, c + k) out of the directory (their extents are gone or counted off by the
// caller); one becomes the spare when there is none. The sums need rebuilding.
void DropChunks(io_diff* diff, uint32_t c, uint32_t k) {
    for (uint32_t j = c; j < c + k; ++j) {
        if (!diff->spare) {
            diff->spare = diff->chunks[j];
            diff->spare->count = 0;
        } else {
            diff->mem.free(diff->mem.mem_ident, diff->chunks[j]);
        }
    }
    std::memmove(diff->chunks + c, diff->chunks + c + k,
                 size_t(diff->chunk_count - c - k) * sizeof(iod_chunk*));
    diff->chunk_count -= k;
}

// Logical starts, from the chunk's start, of entries s onwards.
void Renumber(iod_chunk* chunk, uint32_t s) {
    uint32_t at = s ? End(chunk->extents[s - 1]) : 0;
    for (uint32_t j = s; j < chunk->count; ++j) {
        chunk->extents[j].start = at;
        at += Len(chunk->extents[j]);
    }
}

void RemoveEntries(io_diff* diff, iod_chunk* chunk, uint32_t s, uint32_t k) {
    std::memmove(chunk->extents + s, chunk->extents + s + k,
                 size_t(chunk->count - s - k) * sizeof(iod_extent));
    chunk->count -= k;
    diff->count -= k;
}

void InsertEntries(io_diff* diff, iod_chunk* chunk, uint32_t s, const iod_extent* with,
                   uint32_t r) {
    std::memmove(chunk->extents + s + r, chunk->extents + s,
                 size_t(chunk->count - s) * sizeof(iod_extent));
    std::memcpy(chunk->extents + s, with, size_t(r) * sizeof(iod_extent));
    chunk->count += r;
    diff->count += r;
}

// Chunk c + 1 joins chunk c when both are small; tells whether it did.
bool MergeIfSmall(io_diff* diff, uint32_t c) {
    if (c + 1 >= diff->chunk_count)
        return false;
    iod_chunk* left = diff->chunks[c];
    const iod_chunk* right = diff->chunks[c + 1];
    if (left->count + right->count > kIodMergeBelow)
        return false;
    std::memcpy(left->extents + left->count, right->extents,
                size_t(right->count) * sizeof(iod_extent));
    const uint32_t from = left->count;
    left->count += right->count;
    Renumber(left, from);
    DropChunks(diff, c + 1, 1);
    return true;
}

// After an edit around chunk c: an emptied chunk goes, and small neighbours within two chunks
// of it join, so that any two neighbours hold more than kIodMergeBelow extents. Tells whether
// the directory changed.
bool Tidy(io_diff* diff, uint32_t c) {
    bool changed = false;
    if (c < diff->chunk_count && diff->chunks[c]->count == 0) {
        DropChunks(diff, c, 1);
        changed = true;
    }
    // From the right, so that the indices still to look at stay put.
    for (uint32_t j = c + 3; j-- > (c >= 2 ? c - 2 : 0);)
        changed = MergeIfSmall(diff, j) || changed;
    return changed;
}

// Replaces the extents from first up to stop (not included) with the r given ones (r <= 3),
// whose starts are worked out here; what follows moves by the difference in length. Reserve()
// has made room for the one chunk this may add.
void Splice(io_diff* diff, Pos first, Pos stop, const iod_extent* with, uint32_t r) {
    bool restructured = false;
    bool nextTrimmed = false; // the chunk after c lost entries at its front
    uint32_t c = first.c;
    uint32_t s = first.s;
    if (!Same(first, stop)) {
        iod_chunk* chunk = diff->chunks[c];
        if (stop.c == c) {
            RemoveEntries(diff, chunk, s, stop.s - s);
        } else {
            RemoveEntries(diff, chunk, s, chunk->count - s);
            if (stop.c < diff->chunk_count && stop.s > 0) {
                iod_chunk* last = diff->chunks[stop.c];
                RemoveEntries(diff, last, 0, stop.s);
                Renumber(last, 0);
                nextTrimmed = true;
            }
            if (stop.c > c + 1) {
                for (uint32_t j = c + 1; j < stop.c; ++j)
                    diff->count -= diff->chunks[j]->count;
                DropChunks(diff, c + 1, stop.c - (c + 1));
                restructured = true;
            }
        }
    }
    if (c == diff->chunk_count) { // at the end: after the last entry, or a first chunk
        if (c > 0) {
            c -= 1;
            s = diff->chunks[c]->count;
        } else {
            AddChunk(diff, 0);
            restructured = true;
        }
    }
    iod_chunk* chunk = diff->chunks[c];
    bool leftMoved = false, rightMoved = false;
    if (chunk->count + r > kIodChunkExtents) {
        // A full chunk first passes entries to a neighbour with room (never those around s, so
        // that the place stays in this chunk), which keeps chunks fuller than splitting alone.
        const uint32_t need = chunk->count + r - kIodChunkExtents;
        iod_chunk* left = c > 0 ? diff->chunks[c - 1] : nullptr;
        iod_chunk* right = c + 1 < diff->chunk_count ? diff->chunks[c + 1] : nullptr;
        const uint32_t leftCan = left ? std::min(s, kIodChunkExtents - left->count) : 0;
        const uint32_t rightCan =
            right ? std::min(chunk->count - s, kIodChunkExtents - right->count) : 0;
        if (leftCan >= std::max(need, kIodMinPass)) {
            const uint32_t k = std::min(leftCan, std::max(need, (chunk->count - left->count) / 2));
            std::memcpy(left->extents + left->count, chunk->extents,
                        size_t(k) * sizeof(iod_extent));
            left->count += k;
            Renumber(left, left->count - k);
            std::memmove(chunk->extents, chunk->extents + k,
                         size_t(chunk->count - k) * sizeof(iod_extent));
            chunk->count -= k;
            s -= k;
            Renumber(chunk, 0);
            leftMoved = true;
        } else if (rightCan >= std::max(need, kIodMinPass)) {
            const uint32_t k =
                std::min(rightCan, std::max(need, (chunk->count - right->count) / 2));
            std::memmove(right->extents + k, right->extents,
                         size_t(right->count) * sizeof(iod_extent));
            std::memcpy(right->extents, chunk->extents + chunk->count - k,
                        size_t(k) * sizeof(iod_extent));
            right->count += k;
            chunk->count -= k;
            Renumber(right, 0);
            rightMoved = true;
        } else {
            // Split in halves; the new entries go to the half that holds their place.
            const uint32_t half = chunk->count / 2;
            iod_chunk* added = AddChunk(diff, c + 1);
            added->count = chunk->count - half;
            std::memcpy(added->extents, chunk->extents + half,
                        size_t(added->count) * sizeof(iod_extent));
            chunk->count = half;
            Renumber(added, 0);
            restructured = true;
            if (s > half) {
                c += 1;
                s -= half;
                chunk = added;
            }
        }
    }
    InsertEntries(diff, chunk, s, with, r);
    Renumber(chunk, s);
    if (Tidy(diff, c))
        restructured = true;
    if (restructured) {
        RebuildSums(diff);
        return;
    }
    if (leftMoved)
        RefreshSum(diff, c - 1);
    RefreshSum(diff, c);
    if (nextTrimmed || rightMoved)
        RefreshSum(diff, c + 1);
}

// After the extent at p changed its length in place.
void Resized(io_diff* diff, Pos p) {
    Renumber(diff->chunks[p.c], p.s + 1);
    RefreshSum(diff, p.c);
}

// Frees every buffer and empties the table; one chunk stays as the spare.
void Clear(io_diff* diff) {
    for (uint32_t c = 0; c < diff->chunk_count; ++c) {
        iod_chunk* chunk = diff->chunks[c];
        for (uint32_t j = 0; j < chunk->count; ++j)
            FreeExtent(diff, chunk->extents[j]);
        chunk->count = 0;
    }
    DropChunks(diff, 0, diff->chunk_count);
    diff->count = 0;
}

// --- Edits --------------------------------------------------------------------------------

// Writing at or beyond the end: the last memory extent grows, or a new one follows.
ResultCode WriteAtEnd(io_diff* diff, const uint8_t* data, uint32_t length, uint32_t offset) {
    const uint32_t size = Size(diff);
    const uint32_t gap = offset - size;
    if (diff->count > 0 && Joins(At(diff, LastPos(diff)), uint64_t(gap) + length)) {
        const Pos p = LastPos(diff);
        iod_extent& last = At(diff, p);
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
        Resized(diff, p);
        return kResultOk;
    }
    const uint64_t n = uint64_t(gap) + length;
    if (n > kIodExtentMaxLength)
        return kErrBadArgument;
    OSTX_TRY(Reserve(diff));
    uint8_t* buf = Alloc(diff, uint32_t(n));
    if (!buf)
        return kErrNoMemory;
    std::memset(buf, 0, gap);
    std::memcpy(buf + gap, data, length);
    const iod_extent added = MemoryExtent(size, uint32_t(n), buf);
    const Pos end = EndPos(diff);
    Splice(diff, end, end, &added, 1);
    return kResultOk;
}

ResultCode Write(io_diff* diff, const uint8_t* data, uint32_t length, uint32_t offset) {
    if (length > UINT32_MAX - offset)
        return kErrBadArgument;
    const uint32_t size = Size(diff);
    if (offset >= size)
        return WriteAtEnd(diff, data, length, offset);
    const uint32_t end = offset + length;
    const Pos pi = Locate(diff, offset);
    const iod_extent ei = Absolute(diff, pi);
    if (InMemory(ei) && end <= End(ei)) {
        std::memcpy(ei.buffer + (offset - ei.start), data, length);
        return kResultOk;
    }
    const Pos ph = end >= size ? LastPos(diff) : Locate(diff, end - 1);
    const iod_extent eh = Absolute(diff, ph);

    // The new memory extent takes a memory neighbour's bytes on either side, so that adjacent
    // edits stay in one buffer, while that buffer stays within kIodJoinLimit. Past it the
    // neighbours keep their own blocks: the one before the write down to its bytes, the one
    // after it with its bytes moved to the front (a memory extent after the write is never the
    // one before it: a write ending inside the extent it starts in was done in place above).
    const uint32_t head = offset - ei.start;
    const uint32_t tail = end < End(eh) ? End(eh) - end : 0;
    const bool join =
        uint64_t(InMemory(ei) ? head : 0) + length + (InMemory(eh) ? tail : 0) <= kIodJoinLimit;
    const uint32_t prefix = join && InMemory(ei) ? head : 0;
    const uint32_t suffix = join && InMemory(eh) ? tail : 0;
    const uint64_t total = uint64_t(prefix) + length + suffix;
    if (total > kIodExtentMaxLength)
        return kErrBadArgument;
    OSTX_TRY(Reserve(diff));
    uint8_t* buf =
        prefix ? Realloc(diff, ei.buffer, uint32_t(total)) : Alloc(diff, uint32_t(total));
    if (!buf)
        return kErrNoMemory;
    std::memcpy(buf + prefix, data, length);
    if (suffix)
        std::memcpy(buf + prefix + length, eh.buffer + (end - eh.start), suffix);

    iod_extent with[3];
    uint32_t r = 0;
    const bool keepHead = head > 0 && !prefix;
    const bool keepTail = tail > 0 && !suffix;
    if (keepHead) {
        iod_extent kept = InMemory(ei) ? ei : StoredPart(ei, ei.start, head, ei.base_offset);
        kept.length = head | (ei.length & kIodExtentInMemory);
        ShrinkToFit(diff, kept);
        with[r++] = kept;
    }
    with[r++] = MemoryExtent(offset - prefix, uint32_t(total), buf);
    if (keepTail) {
        if (InMemory(eh)) {
            std::memmove(eh.buffer, eh.buffer + (end - eh.start), tail);
            with[r++] = MemoryExtent(end, tail, eh.buffer);
        } else {
            with[r++] = StoredPart(eh, end, tail, eh.base_offset + (end - eh.start));
        }
    }
    const Pos stop = Next(diff, ph);
    for (Pos p = pi; !Same(p, stop); p = Next(diff, p)) {
        if (Same(p, pi) && (prefix || (keepHead && InMemory(ei))))
            continue; // its block became buf, or keeps the head
        if (Same(p, ph) && keepTail && InMemory(eh))
            continue; // its block keeps the tail
        FreeExtent(diff, At(diff, p));
    }
    Splice(diff, pi, stop, with, r);
    return kResultOk;
}

// The bytes of memory extent e from `cut` on, copied into a block of their own (*tail; left
// null when e is not in memory or is not cut).
ResultCode CopyTail(io_diff* diff, const iod_extent& e, uint32_t cut, uint8_t** tail) {
    *tail = nullptr;
    if (cut == 0 || !InMemory(e))
        return kResultOk;
    *tail = Alloc(diff, Len(e) - cut);
    if (!*tail)
        return kErrNoMemory;
    std::memcpy(*tail, e.buffer + cut, Len(e) - cut);
    return kResultOk;
}

ResultCode Insert(io_diff* diff, const uint8_t* data, uint32_t length, uint32_t offset) {
    const uint32_t size = Size(diff);
    if (diff->count == 0 || offset >= size)
        return Write(diff, data, length, offset);
    if (length > UINT32_MAX - size)
        return kErrBadArgument;
    OSTX_TRY(Reserve(diff));
    const Pos pi = Locate(diff, offset);
    // At the start of an extent after a memory one, the bytes join that one's end; inside a
    // memory extent they join it. Either while it stays within kIodJoinLimit.
    const bool atStart = offset == pi.base + At(diff, pi).start;
    const bool joinPrevious =
        atStart && (pi.c > 0 || pi.s > 0) && Joins(At(diff, Prev(diff, pi)), length);
    const Pos target = joinPrevious ? Prev(diff, pi) : pi;
    iod_extent& e = At(diff, target);
    const uint32_t eStart = target.base + e.start;
    if (Joins(e, length)) {
        const uint32_t len = Len(e);
        if (uint64_t(len) + length > kIodExtentMaxLength)
            return kErrBadArgument;
        uint8_t* buf = Realloc(diff, e.buffer, len + length);
        if (!buf)
            return kErrNoMemory;
        const uint32_t at = offset - eStart;
        std::memmove(buf + at + length, buf + at, len - at);
        std::memcpy(buf + at, data, length);
        e.buffer = buf;
        e.length = (len + length) | kIodExtentInMemory;
        Resized(diff, target);
        return kResultOk;
    }
    if (length > kIodExtentMaxLength)
        return kErrBadArgument;
    // A memory extent cut in two: its tail gets a block of its own, had before anything changes.
    const uint32_t cut = offset - eStart;
    uint8_t* tail = nullptr;
    OSTX_TRY(CopyTail(diff, e, cut, &tail));
    uint8_t* buf = Alloc(diff, length);
    if (!buf) {
        if (tail)
            diff->mem.free(diff->mem.mem_ident, tail);
        return kErrNoMemory;
    }
    std::memcpy(buf, data, length);
    const Pos stop = Next(diff, pi);
    if (cut == 0) {
        const iod_extent with[2] = {MemoryExtent(offset, length, buf), e};
        Splice(diff, pi, stop, with, 2);
    } else if (InMemory(e)) {
        iod_extent kept = e;
        kept.length = cut | kIodExtentInMemory;
        ShrinkToFit(diff, kept);
        const iod_extent with[3] = {kept, MemoryExtent(offset, length, buf),
                                    MemoryExtent(offset, Len(e) - cut, tail)};
        Splice(diff, pi, stop, with, 3);
    } else {
        const iod_extent with[3] = {StoredPart(e, eStart, cut, e.base_offset),
                                    MemoryExtent(offset, length, buf),
                                    StoredPart(e, offset, Len(e) - cut, e.base_offset + cut)};
        Splice(diff, pi, stop, with, 3);
    }
    return kResultOk;
}

// Replaces [offset, offset + length) inside the stream by bytes kept in the second store.
ResultCode WriteAside(io_diff* diff, const uint8_t* data, uint32_t length, uint32_t offset) {
    const uint32_t size = Size(diff);
    if (!diff->spill || !diff->second.read || length == 0 || offset >= size ||
        length > size - offset)
        return Write(diff, data, length, offset);
    OSTX_TRY(Reserve(diff));
    const uint32_t end = offset + length;
    const Pos pi = Locate(diff, offset);
    const Pos ph = Locate(diff, end - 1);
    const iod_extent ei = Absolute(diff, pi);
    const iod_extent eh = Absolute(diff, ph);
    const bool keepFirst = offset > ei.start;
    const bool keepLast = end < End(eh);
    // A memory extent cut on both sides cannot lend its block to both parts: the tail gets a
    // block of its own, had before anything changes.
    uint8_t* tail = nullptr;
    const bool ownTail = keepLast && InMemory(eh) && Same(pi, ph) && keepFirst;
    if (ownTail) {
        tail = Alloc(diff, End(eh) - end);
        if (!tail)
            return kErrNoMemory;
        std::memcpy(tail, eh.buffer + (end - eh.start), End(eh) - end);
    }
    uint32_t position = 0;
    const ResultCode spilled = diff->spill(diff->spill_ctx, data, length, &position);
    if (spilled != kResultOk) {
        if (tail)
            diff->mem.free(diff->mem.mem_ident, tail);
        return spilled;
    }
    iod_extent with[3];
    uint32_t r = 0;
    if (keepFirst) {
        iod_extent keep = ei;
        keep.length = (offset - ei.start) | (ei.length & kIodExtentInMemory);
        // A kept tail has a block of its own (ownTail) or lies in another extent: the head's
        // block goes down to its bytes.
        ShrinkToFit(diff, keep);
        with[r++] = keep;
    }
    iod_extent aside = BaseExtent(offset, length, position);
    aside.aside = 1;
    with[r++] = aside;
    if (keepLast) {
        if (ownTail) {
            with[r++] = MemoryExtent(end, End(eh) - end, tail);
        } else if (InMemory(eh)) {
            std::memmove(eh.buffer, eh.buffer + (end - eh.start), End(eh) - end);
            with[r++] = MemoryExtent(end, End(eh) - end, eh.buffer);
        } else {
            with[r++] = StoredPart(eh, end, End(eh) - end, eh.base_offset + (end - eh.start));
        }
    }
    const Pos stop = Next(diff, ph);
    for (Pos p = pi; !Same(p, stop); p = Next(diff, p)) {
        const bool keptFirst = Same(p, pi) && keepFirst;
        const bool keptLast = Same(p, ph) && keepLast && !ownTail;
        if (!keptFirst && !keptLast)
            FreeExtent(diff, At(diff, p));
    }
    Splice(diff, pi, stop, with, r);
    return kResultOk;
}

// Puts length bytes at offset, kept in the second store; the extent holding offset is cut in
// two around them (a memory extent's tail gets a block of its own, had before anything changes).
ResultCode InsertAside(io_diff* diff, const uint8_t* data, uint32_t length, uint32_t offset) {
    const uint32_t size = Size(diff);
    if (!diff->spill || !diff->second.read || diff->count == 0 || offset >= size)
        return Insert(diff, data, length, offset);
    if (length > UINT32_MAX - size || length > kIodExtentMaxLength)
        return kErrBadArgument;
    OSTX_TRY(Reserve(diff));
    const Pos pi = Locate(diff, offset);
    const iod_extent e = Absolute(diff, pi);
    const uint32_t cut = offset - e.start;
    uint8_t* tail = nullptr;
    OSTX_TRY(CopyTail(diff, e, cut, &tail));
    uint32_t position = 0;
    const ResultCode spilled = diff->spill(diff->spill_ctx, data, length, &position);
    if (spilled != kResultOk) {
        if (tail)
            diff->mem.free(diff->mem.mem_ident, tail);
        return spilled;
    }
    iod_extent aside = BaseExtent(offset, length, position);
    aside.aside = 1;
    iod_extent with[3];
    uint32_t r = 0;
    if (cut == 0) {
        with[r++] = aside;
        with[r++] = e;
    } else if (InMemory(e)) {
        iod_extent head = e;
        head.length = cut | kIodExtentInMemory;
        ShrinkToFit(diff, head);
        with[r++] = head;
        with[r++] = aside;
        with[r++] = MemoryExtent(offset, Len(e) - cut, tail);
    } else {
        with[r++] = StoredPart(e, e.start, cut, e.base_offset);
        with[r++] = aside;
        with[r++] = StoredPart(e, offset, Len(e) - cut, e.base_offset + cut);
    }
    Splice(diff, pi, Next(diff, pi), with, r);
    return kResultOk;
}

constexpr uint32_t kAsideCacheBytes = 64 * 1024;

// Reads n bytes of the second store at position: through the cache of the last stretch read,
// or straight from the store when the cache cannot be had.
bool ReadAside(io_diff* diff, uint8_t* dst, uint32_t n, uint32_t position, ResultCode* rc) {
    const zuv_io& second = diff->second;
    if (position >= diff->aside_cache_pos &&
        uint64_t(position) + n <= uint64_t(diff->aside_cache_pos) + diff->aside_cache_len) {
        std::memcpy(dst, diff->aside_cache + (position - diff->aside_cache_pos), n);
        return true;
    }
    if (n >= kAsideCacheBytes)
        return second.read(second.ctx, dst, n, position, rc) == n;
    if (!diff->aside_cache)
        diff->aside_cache = Alloc(diff, kAsideCacheBytes);
    if (!diff->aside_cache)
        return second.read(second.ctx, dst, n, position, rc) == n;
    diff->aside_cache_len = 0;
    ResultCode error = kResultOk;
    const uint32_t got =
        second.read(second.ctx, diff->aside_cache, kAsideCacheBytes, position, &error);
    if (got < n) {
        *rc = error;
        return false;
    }
    diff->aside_cache_pos = position;
    diff->aside_cache_len = got;
    std::memcpy(dst, diff->aside_cache, n);
    return true;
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
    std::memset(diff, 0, sizeof *diff);
    diff->mem = mem;
    // The directory has room for the chunks of the first kIodInitialCapacity extents.
    const uint32_t capacity = kIodInitialCapacity / kIodChunkExtents + kIodMinFreeChunks;
    if (AllocDirectory(mem, capacity, &diff->chunks, &diff->chunk_sums) != kResultOk) {
        mem.free(mem.mem_ident, diff);
        return kErrNoMemory;
    }
    diff->chunk_capacity = capacity;
    // From here on at least one chunk exists, in the directory or as the spare, so that
    // rebasing never needs memory.
    diff->spare = AllocChunk(mem);
    if (!diff->spare) {
        mem.free(mem.mem_ident, diff->chunks);
        mem.free(mem.mem_ident, diff);
        return kErrNoMemory;
    }
    diff->second = params->second;
    if (params->second.read && params->second.get_size) {
        ioc_open_params cacheParams{params->second, &diff->mem, 1};
        const ResultCode rc = ioc_open(&cacheParams, &diff->second_cache);
        if (rc != kResultOk) {
            mem.free(mem.mem_ident, diff->spare);
            mem.free(mem.mem_ident, diff->chunks);
            mem.free(mem.mem_ident, diff);
            return rc;
        }
    }
    iod_reset_to_new_base(diff, &params->base);
    *out = diff;
    return kResultOk;
}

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

uint32_t iod_read(void* ctx, void* buffer, uint32_t length, uint32_t offset, ResultCode* error) {
    io_diff* diff = Diff(ctx);
    if (length == 0 || !diff)
        return 0;
    auto* dst = static_cast<uint8_t*>(buffer);
    if (offset >= Size(diff)) {
        SetError(error, kErrFileEnd);
        return 0;
    }
    Pos p = LocateFromHint(diff, offset);
    Pos last = p;
    uint32_t done = 0;
    while (done < length) {
        if (p.c >= diff->chunk_count) {
            SetError(error, kErrFileEnd);
            break;
        }
        const iod_extent& e = At(diff, p);
        const uint32_t pos = offset + done;
        const uint32_t within = pos - (p.base + e.start);
        const uint32_t n = std::min(Len(e) - within, length - done);
        if (InMemory(e)) {
            std::memcpy(dst + done, e.buffer + within, n);
        } else if (e.aside) {
            ResultCode rc = kResultOk;
            if (!diff->second.read ||
                !ReadAside(diff, dst + done, n, e.base_offset + within, &rc)) {
                SetError(error, rc != kResultOk ? rc : kErrFileEnd);
                break;
            }
        } else {
            ResultCode rc = kResultOk;
            if (!diff->base.read ||
                diff->base.read(diff->base.ctx, dst + done, n, e.base_offset + within, &rc) != n) {
                SetError(error, rc != kResultOk ? rc : kErrFileEnd);
                break;
            }
        }
        done += n;
        last = p;
        p = Next(diff, p);
    }
    diff->read_hint[0] = last.c;
    diff->read_hint[1] = last.s;
    diff->read_hint[2] = last.base;
    diff->read_hint_valid = true;
    return done;
}

namespace {

// A write through the overlay's io: the read hint goes, and the bytes are taken by `put`.
template <class Put>
uint32_t PutBytes(void* ctx, const void* data, uint32_t length, uint32_t offset,
                  ResultCode* error, Put put) {
    io_diff* diff = Diff(ctx);
    if (diff)
        DropReadHint(diff);
    if (length == 0 || !diff)
        return 0;
    const ResultCode rc = put(diff, static_cast<const uint8_t*>(data), length, offset);
    if (rc != kResultOk) {
        SetError(error, rc);
        return 0;
    }
    return length;
}

} // namespace

uint32_t iod_write(void* ctx, const void* data, uint32_t length, uint32_t offset,
                   ResultCode* error) {
    return PutBytes(ctx, data, length, offset, error, Write);
}

uint32_t iod_write_aside(void* ctx, const void* data, uint32_t length, uint32_t offset,
                         ResultCode* error) {
    return PutBytes(ctx, data, length, offset, error, WriteAside);
}

uint32_t iod_insert_aside(void* ctx, const void* data, uint32_t length, uint32_t offset,
                          ResultCode* error) {
    return PutBytes(ctx, data, length, offset, error, InsertAside);
}

void iod_set_spill(io_diff* diff, iod_spill_fn spill, void* ctx, const zuv_io* store) {
    if (!diff)
        return;
    diff->spill = spill && store ? spill : nullptr;
    diff->spill_ctx = diff->spill ? ctx : nullptr;
    if (store)
        diff->second = *store;
    diff->aside_cache_len = 0;
}

uint32_t iod_insert(void* ctx, const void* data, uint32_t length, uint32_t offset,
                    ResultCode* error) {
    io_diff* diff = Diff(ctx);
    if (diff)
        DropReadHint(diff);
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
    DropReadHint(diff);
    const uint32_t size = Size(diff);
    if (length == 0 || offset >= size)
        return kResultOk;
    const uint32_t end = offset + std::min(length, size - offset);
    const uint32_t removed = end - offset;
    const Pos pi = Locate(diff, offset);
    const Pos ph = Locate(diff, end - 1);
    const iod_extent ei = Absolute(diff, pi);
    const iod_extent eh = Absolute(diff, ph);
    // A deletion inside one extent that leaves at most one entry in its place takes no memory
    // (so that taking back an insertion cannot fail); others may add an entry to a chunk.
    const bool grows = !Same(pi, ph) || (!InMemory(ei) && offset > ei.start && end < End(ei));
    if (grows)
        OSTX_TRY(Reserve(diff));

    iod_extent with[2];
    uint32_t r = 0;
    if (Same(pi, ph) && InMemory(ei) && (offset > ei.start || end < End(ei))) {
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
                with[r++] = StoredPart(eh, offset, End(eh) - end, eh.base_offset + skip);
            }
        }
        const Pos stop = Next(diff, ph);
        for (Pos p = pi; !Same(p, stop); p = Next(diff, p)) {
            const bool keptFirst = Same(p, pi) && offset > ei.start;
            const bool keptLast = Same(p, ph) && end < End(eh);
            if (!keptFirst && !keptLast)
                FreeExtent(diff, At(diff, p));
        }
    }
    Splice(diff, pi, Next(diff, ph), with, r);
    return kResultOk;
}

uint32_t iod_get_size(void* ctx) {
    return ctx ? Size(Diff(ctx)) : 0;
}

ResultCode iod_change_size(void* ctx, uint32_t size) {
    io_diff* diff = Diff(ctx);
    if (!diff)
        return kErrMissingObject;
    DropReadHint(diff);
    const uint32_t current = Size(diff);
    if (size == current)
        return kResultOk;
    if (size < current) {
        if (size == 0) {
            Clear(diff);
            return kResultOk;
        }
        const Pos pj = Locate(diff, size - 1);
        const Pos end = EndPos(diff);
        for (Pos p = Next(diff, pj); !Same(p, end); p = Next(diff, p))
            FreeExtent(diff, At(diff, p));
        iod_extent e = At(diff, pj);
        e.length = (size - (pj.base + e.start)) | (e.length & kIodExtentInMemory);
        Splice(diff, pj, end, &e, 1);
        return kResultOk;
    }
    // Growing: zeros at the end, as a write of nothing at the new end would leave.
    const uint32_t grow = size - current;
    if (diff->count > 0 && InMemory(At(diff, LastPos(diff)))) {
        const Pos p = LastPos(diff);
        iod_extent& last = At(diff, p);
        if (uint64_t(Len(last)) + grow > kIodExtentMaxLength)
            return kErrBadArgument;
        uint8_t* buf = Realloc(diff, last.buffer, Len(last) + grow);
        if (!buf)
            return kErrNoMemory;
        std::memset(buf + Len(last), 0, grow);
        last.buffer = buf;
        last.length = (Len(last) + grow) | kIodExtentInMemory;
        Resized(diff, p);
        return kResultOk;
    }
    if (grow > kIodExtentMaxLength)
        return kErrBadArgument;
    OSTX_TRY(Reserve(diff));
    uint8_t* buf = Alloc(diff, grow);
    if (!buf)
        return kErrNoMemory;
    std::memset(buf, 0, grow);
    const iod_extent added = MemoryExtent(current, grow, buf);
    const Pos end = EndPos(diff);
    Splice(diff, end, end, &added, 1);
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
    return diff->base.get_base(&diff->base, kind);
}

void iod_reset_to_new_base(io_diff* diff, const zuv_io* io) {
    if (!diff)
        return;
    DropReadHint(diff);
    Clear(diff);
    if (!io) {
        std::memset(&diff->base, 0, sizeof diff->base);
        return;
    }
    diff->base = *io;
    if (!io->read || !io->get_size)
        return;
    uint32_t left = io->get_size(io->ctx);
    if (left == 0)
        return;
    // Clear() left the spare chunk and the directory has room: this takes no memory. A base
    // of 2 GB or more takes two extents.
    iod_chunk* chunk = AddChunk(diff, 0);
    uint32_t at = 0;
    while (left > 0) {
        const uint32_t n = std::min(left, kIodExtentMaxLength);
        chunk->extents[chunk->count++] = BaseExtent(at, n, at);
        ++diff->count;
        at += n;
        left -= n;
    }
    RebuildSums(diff);
}

void iod_discard(io_diff** diff) {
    if (!diff || !*diff)
        return;
    io_diff* d = *diff;
    const zuv_mem mem = d->mem;
    Clear(d);
    ioc_discard(&d->second_cache);
    if (d->aside_cache)
        mem.free(mem.mem_ident, d->aside_cache);
    mem.free(mem.mem_ident, d->spare);
    mem.free(mem.mem_ident, d->chunks);
    mem.free(mem.mem_ident, d);
    *diff = nullptr;
}

namespace {

// Frees the chunks of a kept table and the buffers of their memory extents.
void FreeKept(const zuv_mem& mem, iod_checkpoint* kept) {
    if (kept->chunks) {
        for (uint32_t c = 0; c < kept->chunk_count; ++c) {
            iod_chunk* chunk = kept->chunks[c];
            if (!chunk)
                continue;
            for (uint32_t j = 0; j < chunk->count; ++j)
                if (InMemory(chunk->extents[j]))
                    mem.free(mem.mem_ident, chunk->extents[j].buffer);
            mem.free(mem.mem_ident, chunk);
        }
        mem.free(mem.mem_ident, kept->chunks);
    }
    std::memset(kept, 0, sizeof *kept);
}

} // namespace

ResultCode iod_checkpoint_take(io_diff* diff, iod_checkpoint* out) {
    if (!diff || !out)
        return kErrMissingObject;
    std::memset(out, 0, sizeof *out);
    const zuv_mem& mem = diff->mem;
    iod_checkpoint kept{};
    OSTX_TRY(AllocDirectory(mem, diff->chunk_capacity, &kept.chunks, &kept.chunk_sums));
    kept.chunk_capacity = diff->chunk_capacity;
    std::memcpy(kept.chunk_sums, diff->chunk_sums,
                (size_t(diff->chunk_count) + 1) * sizeof(uint32_t));
    for (uint32_t c = 0; c < diff->chunk_count; ++c) {
        iod_chunk* copy = AllocChunk(mem);
        if (!copy) {
            FreeKept(mem, &kept);
            return kErrNoMemory;
        }
        kept.chunks[c] = copy;
        ++kept.chunk_count;
        const iod_chunk* chunk = diff->chunks[c];
        for (uint32_t j = 0; j < chunk->count; ++j) {
            iod_extent e = chunk->extents[j];
            if (InMemory(e)) {
                uint8_t* bytes = Alloc(diff, Len(e));
                if (!bytes) {
                    FreeKept(mem, &kept);
                    return kErrNoMemory;
                }
                std::memcpy(bytes, e.buffer, Len(e));
                e.buffer = bytes;
            }
            copy->extents[copy->count++] = e;
        }
    }
    kept.count = diff->count;
    *out = kept;
    return kResultOk;
}

void iod_checkpoint_restore(io_diff* diff, iod_checkpoint* checkpoint) {
    if (!diff || !checkpoint || !checkpoint->chunks)
        return;
    DropReadHint(diff);
    // The table of now goes; one of its chunks stays as the spare, so that rebasing later
    // still needs no memory.
    Clear(diff);
    diff->mem.free(diff->mem.mem_ident, diff->chunks);
    diff->chunks = checkpoint->chunks;
    diff->chunk_sums = checkpoint->chunk_sums;
    diff->chunk_count = checkpoint->chunk_count;
    diff->chunk_capacity = checkpoint->chunk_capacity;
    diff->count = checkpoint->count;
    std::memset(checkpoint, 0, sizeof *checkpoint);
}

void iod_checkpoint_release(const io_diff* diff, iod_checkpoint* checkpoint) {
    if (!diff || !checkpoint)
        return;
    FreeKept(diff->mem, checkpoint);
}

uint32_t iod_copy_extents(const io_diff* diff, iod_extent* out, uint32_t max) {
    if (!diff)
        return 0;
    uint32_t k = 0;
    uint32_t base = 0;
    for (uint32_t c = 0; c < diff->chunk_count; ++c) {
        const iod_chunk* chunk = diff->chunks[c];
        for (uint32_t j = 0; j < chunk->count; ++j, ++k) {
            if (k < max) {
                out[k] = chunk->extents[j];
                out[k].start += base;
            }
        }
        base += ChunkLen(chunk);
    }
    return diff->count;
}

bool iod_table_is_sound(const io_diff* diff) {
    if (!diff || diff->chunk_count > diff->chunk_capacity)
        return false;
    uint32_t extents = 0;
    for (uint32_t c = 0; c < diff->chunk_count; ++c) {
        const iod_chunk* chunk = diff->chunks[c];
        if (chunk->count == 0 || chunk->count > kIodChunkExtents)
            return false;
        uint32_t at = 0;
        for (uint32_t j = 0; j < chunk->count; ++j) {
            const iod_extent& e = chunk->extents[j];
            if (e.start != at || Len(e) == 0)
                return false;
            at += Len(e);
        }
        if (SumBefore(diff, c + 1) - SumBefore(diff, c) != at)
            return false;
        extents += chunk->count;
    }
    return extents == diff->count;
}
