#include "sheet/core/io/ole-file.h"

#include "core/byte-order.h"
#include "core/cfb-names.h"

#include <cstring>
#include <initializer_list>

namespace {

constexpr uint32_t kHeaderDifat = 109;
constexpr uint32_t kIdsPerSector = 128;
constexpr uint32_t kDifatPerSector = 127;
constexpr uint32_t kDirEntrySize = 128;
constexpr uint32_t kEntriesPerDirSector = 4;
constexpr uint32_t kMiniPerSector = 8;
/// Sector n lies at (n + 1) * 512, which must fit the io's 32-bit offsets.
constexpr uint32_t kMaxSectors = 0xFFFFFFFFu / kOleSectorSize - 1;
constexpr uint32_t kMemoSlots = 1021;
constexpr uint32_t kMaxFatSectors = kHeaderDifat + kOleMaxDifatSectors * kDifatPerSector;
constexpr uint32_t kChildStep = 16;
/// FAT sectors held in memory at most (direct-mapped by their place in the FAT): the whole FAT
/// of a file up to 32 MB, so that the walks of a save (checks at open, allocation, the runs of
/// its reads and writes) read each FAT sector once.
constexpr uint32_t kMaxFatSlots = 512;
constexpr uint32_t kChildFirst = 128;
constexpr uint8_t kSignature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};

// Directory entry fields.
constexpr uint32_t kDirNameLength = 64;
constexpr uint32_t kDirType = 66;
constexpr uint32_t kDirColour = 67;
constexpr uint32_t kDirLeft = 68;
constexpr uint32_t kDirRight = 72;
constexpr uint32_t kDirChild = 76;
constexpr uint32_t kDirStart = 116;
constexpr uint32_t kDirSize = 120;

} // namespace

// Named rather than anonymous: the fields of ole_file have these types.
namespace olefile {

/// A one-sector cache of a table (FAT, mini FAT or DIFAT): which table sector it holds, where
/// that sector lies in the file, and whether it must be written back.
struct TableCache {
    uint32_t index;
    uint32_t sector;
    bool valid;
    bool dirty;
    uint8_t bytes[kOleSectorSize];
};

/// A position on a chain remembered for the next walk that goes the same way.
struct ChainMemo {
    uint32_t start;
    uint32_t step;
    uint32_t sector;
    bool valid;
};

} // namespace olefile

struct ole_file {
    zuv_io io;
    zuv_mem mem;
    uint32_t create;
    uint32_t fat_count;
    uint32_t dir_start;
    uint32_t minifat_start;
    uint32_t cutoff;
    uint32_t minifat_count;
    uint32_t difat_start;
    uint32_t difat_count;
    uint32_t header_difat[kHeaderDifat];
    uint16_t sector_shift;
    uint16_t mini_shift;
    uint32_t dir_count;
    uint32_t* dir_sectors;
    uint32_t dir_capacity;
    uint32_t mini_start;
    uint32_t mini_size;
    uint32_t difat_sectors[kOleMaxDifatSectors];
    uint32_t difat_sector_count;
    /// The lowest FAT (mini-FAT) entry that may be free: allocation scans from there.
    uint32_t fat_hint;
    uint32_t minifat_hint;
    /// Whether the mini FAT's chain and the mini stream's chain were found to end.
    bool minifat_checked;
    bool mini_checked;
    /// FAT sector k is cached in fat[k % fat_slots]: an array sized at open by the FAT, or
    /// fat_single alone when no array could be had.
    olefile::TableCache* fat;
    uint32_t fat_slots;
    olefile::TableCache fat_single;
    olefile::TableCache minifat;
    olefile::TableCache difat;
    olefile::ChainMemo minifat_memo; // on the mini-FAT chain
    olefile::ChainMemo mini_memo;    // on the mini stream's chain
    uint8_t scratch[kOleSectorSize];
};

struct ole_storage {
    ole_file* file;
    uint32_t entry;
    uint32_t* children;
    uint32_t count;
    uint32_t capacity;
    bool built;
};

struct ole_stream {
    ole_file* file;
    uint32_t size;
    uint32_t start;
    uint32_t pos;
    uint32_t entry;
    // Large streams: the sector of block cur_block, and every spacing-th block's sector.
    bool cur_valid;
    uint32_t cur_block;
    uint32_t cur_sector;
    uint32_t spacing;
    uint32_t memo_count;
    uint32_t memo[kMemoSlots];
    // Small streams: the whole content; zero past the size.
    uint8_t content[kOleMiniCutoff];
};

namespace {

bool IsSmall(uint32_t size) {
    return size < kOleMiniCutoff;
}

uint32_t CeilDiv(uint32_t a, uint32_t b) {
    return a / b + (a % b != 0);
}

void* Alloc(const ole_file* f, size_t size) {
    return f->mem.alloc(f->mem.mem_ident, size);
}

void Free(const ole_file* f, void* block) {
    if (block != nullptr)
        f->mem.free(f->mem.mem_ident, block);
}

// ---- Raw access ----

ResultCode ReadAt(ole_file* f, uint32_t offset, void* buffer, uint32_t length) {
    ResultCode error = 0;
    if (f->io.read(f->io.ctx, buffer, length, offset, &error) != length)
        return error != 0 ? error : kErrFileEnd;
    return 0;
}

ResultCode WriteAt(ole_file* f, uint32_t offset, const void* data, uint32_t length) {
    if (f->io.write == nullptr)
        return kErrNotImplemented;
    ResultCode error = 0;
    if (f->io.write(f->io.ctx, data, length, offset, &error) != length)
        return error != 0 ? error : kErrFileDiskFull;
    return 0;
}

uint32_t SectorOffset(uint32_t sector) {
    return (sector + 1) * kOleSectorSize;
}

ResultCode ReadSector(ole_file* f, uint32_t sector, uint8_t* buffer) {
    if (sector >= kMaxSectors)
        return kErrOleNotCompoundFile;
    return ReadAt(f, SectorOffset(sector), buffer, kOleSectorSize);
}

ResultCode WriteSector(ole_file* f, uint32_t sector, const uint8_t* buffer) {
    if (sector >= kMaxSectors)
        return kErrOleTooLarge;
    return WriteAt(f, SectorOffset(sector), buffer, kOleSectorSize);
}

ResultCode ZeroSector(ole_file* f, uint32_t sector) {
    std::memset(f->scratch, 0, sizeof f->scratch);
    return WriteSector(f, sector, f->scratch);
}

ResultCode WriteHeader(ole_file* f) {
    uint8_t header[kOleSectorSize];
    OSTX_TRY(ReadAt(f, 0, header, sizeof header));
    put_le32(f->fat_count, header + 0x2C);
    put_le32(f->dir_start, header + 0x30);
    put_le32(f->minifat_start, header + 0x3C);
    put_le32(f->minifat_count, header + 0x40);
    put_le32(f->difat_start, header + 0x44);
    put_le32(f->difat_count, header + 0x48);
    for (uint32_t i = 0; i < kHeaderDifat; ++i)
        put_le32(f->header_difat[i], header + 0x4C + 4 * i);
    return WriteAt(f, 0, header, sizeof header);
}

// ---- Tables ----

ResultCode FlushCache(ole_file* f, olefile::TableCache* cache) {
    if (!cache->valid || !cache->dirty)
        return 0;
    OSTX_TRY(WriteSector(f, cache->sector, cache->bytes));
    cache->dirty = false;
    return 0;
}

ResultCode FlushTables(ole_file* f) {
    for (uint32_t i = 0; i < f->fat_slots; ++i)
        OSTX_TRY(FlushCache(f, &f->fat[i]));
    return FlushCache(f, &f->minifat);
}

olefile::TableCache* TableSlot(ole_file* f, bool mini, uint32_t k) {
    return mini ? &f->minifat : &f->fat[k % f->fat_slots];
}

/// The sector number of DIFAT sector d, loaded into the DIFAT cache.
ResultCode LoadDifat(ole_file* f, uint32_t d) {
    if (f->difat.valid && f->difat.index == d)
        return 0;
    OSTX_TRY(FlushCache(f, &f->difat));
    if (d >= f->difat_sector_count)
        return kErrOleNotCompoundFile;
    f->difat.valid = false;
    OSTX_TRY(ReadSector(f, f->difat_sectors[d], f->difat.bytes));
    f->difat.index = d;
    f->difat.sector = f->difat_sectors[d];
    f->difat.valid = true;
    f->difat.dirty = false;
    return 0;
}

ResultCode FatSectorNumber(ole_file* f, uint32_t k, uint32_t* sector) {
    if (k >= f->fat_count)
        return kErrOleNotCompoundFile;
    uint32_t s;
    if (k < kHeaderDifat) {
        s = f->header_difat[k];
    } else {
        const uint32_t j = k - kHeaderDifat;
        OSTX_TRY(LoadDifat(f, j / kDifatPerSector));
        s = get_ule32(f->difat.bytes + 4 * (j % kDifatPerSector));
    }
    if (s >= kMaxSectors)
        return kErrOleNotCompoundFile;
    *sector = s;
    return 0;
}

/// The sector of step `steps` on a chain of the regular FAT, walked from `start`.
ResultCode WalkFat(ole_file* f, uint32_t start, uint32_t steps, uint32_t* sector);

ResultCode ChainEnd(ole_file* f, bool mini, uint32_t start, uint32_t* last, uint32_t* length);
ResultCode CheckChain(ole_file* f, bool mini, uint32_t start, uint32_t count);

ResultCode MiniFatSectorNumber(ole_file* f, uint32_t k, uint32_t* sector) {
    if (k >= f->minifat_count)
        return kErrOleNotCompoundFile;
    if (!f->minifat_checked) {
        // Once: the mini FAT's own sectors must not repeat.
        OSTX_TRY(CheckChain(f, false, f->minifat_start, f->minifat_count));
        f->minifat_checked = true;
    }
    return WalkFat(f, f->minifat_start, k, sector);
}

/// How many FAT sectors, from k (at file sector `sector`) on, lie one after the other in the
/// file with an empty slot each: read in one piece (at most kFatRun).
constexpr uint32_t kFatRun = 16;
uint32_t FatRun(ole_file* f, uint32_t k, uint32_t sector) {
    uint32_t n = 1;
    while (n < kFatRun && n < f->fat_slots && k + n < f->fat_count &&
           !f->fat[(k + n) % f->fat_slots].valid) {
        uint32_t next = 0;
        if (FatSectorNumber(f, k + n, &next) != 0 || next != sector + n)
            break;
        ++n;
    }
    return n;
}

ResultCode LoadTable(ole_file* f, bool mini, uint32_t k) {
    olefile::TableCache* cache = TableSlot(f, mini, k);
    if (cache->valid && cache->index == k)
        return 0;
    OSTX_TRY(FlushCache(f, cache));
    cache->valid = false;
    uint32_t sector = 0;
    OSTX_TRY(mini ? MiniFatSectorNumber(f, k, &sector) : FatSectorNumber(f, k, &sector));
    // A walk over a large file's chains loads its FAT sectors in order: those that follow this
    // one in the file come with it (one read instead of one a sector), each into its slot.
    const uint32_t run = mini || f->fat_slots < 2 ? 1 : FatRun(f, k, sector);
    uint8_t bytes[kFatRun * kOleSectorSize];
    const ResultCode read = run > 1 && sector + run <= kMaxSectors
                                ? ReadAt(f, SectorOffset(sector), bytes, run * kOleSectorSize)
                                : kErrFileEnd;
    // A file cut short within the run still gives the sector asked for, as before.
    if (read != 0 && read != kErrFileEnd)
        return read;
    if (read == 0) {
        for (uint32_t i = 0; i < run; ++i) {
            olefile::TableCache* slot = TableSlot(f, false, k + i);
            std::memcpy(slot->bytes, bytes + i * kOleSectorSize, kOleSectorSize);
            slot->index = k + i;
            slot->sector = sector + i;
            slot->valid = true;
            slot->dirty = false;
        }
        return 0;
    }
    OSTX_TRY(ReadSector(f, sector, cache->bytes));
    cache->index = k;
    cache->sector = sector;
    cache->valid = true;
    cache->dirty = false;
    return 0;
}

uint32_t TableEntries(const ole_file* f, bool mini) {
    const uint64_t n = uint64_t(mini ? f->minifat_count : f->fat_count) * kIdsPerSector;
    const uint64_t cap = mini ? uint64_t(kMaxSectors) * kMiniPerSector : kMaxSectors;
    return uint32_t(n < cap ? n : cap);
}

ResultCode GetEntry(ole_file* f, bool mini, uint32_t n, uint32_t* value) {
    if (n >= TableEntries(f, mini))
        return kErrOleNotCompoundFile;
    // Chain walks ask the table sector they asked last, mostly: that one is looked at here
    // without a call.
    const uint32_t k = n / kIdsPerSector;
    const olefile::TableCache* cache = TableSlot(f, mini, k);
    if (!cache->valid || cache->index != k)
        OSTX_TRY(LoadTable(f, mini, k));
    *value = get_ule32(cache->bytes + 4 * (n % kIdsPerSector));
    return 0;
}

ResultCode SetEntry(ole_file* f, bool mini, uint32_t n, uint32_t value) {
    if (n >= TableEntries(f, mini))
        return kErrOleNotCompoundFile;
    OSTX_TRY(LoadTable(f, mini, n / kIdsPerSector));
    olefile::TableCache* cache = TableSlot(f, mini, n / kIdsPerSector);
    put_le32(value, cache->bytes + 4 * (n % kIdsPerSector));
    cache->dirty = true;
    return 0;
}

/// The next sector of a chain: kOleEndOfChain at its end; a free, FAT or DIFAT marker or a
/// number outside the table is a broken chain.
ResultCode NextSector(ole_file* f, bool mini, uint32_t sector, uint32_t* next) {
    uint32_t v = 0;
    OSTX_TRY(GetEntry(f, mini, sector, &v));
    if (v == kOleEndOfChain) {
        *next = v;
        return 0;
    }
    if (v >= kOleDifatSector || v >= TableEntries(f, mini))
        return kErrOleNotCompoundFile;
    *next = v;
    return 0;
}

/// Step `steps` of the chain from start. A chain that ends first gives kErrOleChainTooShort; one
/// that would need more steps than the table has entries has looped.
ResultCode WalkChain(ole_file* f, bool mini, uint32_t start, uint32_t steps, uint32_t* sector,
                     olefile::ChainMemo* memo) {
    const uint32_t entries = TableEntries(f, mini);
    if (start == kOleEndOfChain)
        return kErrOleChainTooShort;
    if (start >= entries)
        return kErrOleNotCompoundFile;
    if (steps >= entries)
        return kErrOleNotCompoundFile;
    uint32_t s = start;
    uint32_t i = 0;
    if (memo != nullptr && memo->valid && memo->start == start && memo->step <= steps) {
        s = memo->sector;
        i = memo->step;
    }
    for (; i < steps; ++i) {
        uint32_t next = 0;
        OSTX_TRY(NextSector(f, mini, s, &next));
        if (next == kOleEndOfChain)
            return kErrOleChainTooShort;
        s = next;
    }
    if (memo != nullptr)
        *memo = olefile::ChainMemo{start, steps, s, true};
    *sector = s;
    return 0;
}

ResultCode WalkFat(ole_file* f, uint32_t start, uint32_t steps, uint32_t* sector) {
    return WalkChain(f, false, start, steps, sector, &f->minifat_memo);
}

/// The last sector and the length of a chain (0 and kOleEndOfChain for an empty one). A chain
/// that comes back on itself is found within about twice its length (Brent's cycle detection),
/// with no memory beyond a few counters.
ResultCode ChainEnd(ole_file* f, bool mini, uint32_t start, uint32_t* last, uint32_t* length) {
    *last = kOleEndOfChain;
    *length = 0;
    if (start == kOleEndOfChain)
        return 0;
    const uint32_t entries = TableEntries(f, mini);
    if (start >= entries)
        return kErrOleNotCompoundFile;
    uint32_t s = start;
    uint32_t tortoise = start;
    uint32_t power = 1, lam = 0;
    for (uint32_t n = 1;; ++n) {
        if (n > entries)
            return kErrOleNotCompoundFile; // longer than the table: it loops
        uint32_t next = 0;
        OSTX_TRY(NextSector(f, mini, s, &next));
        if (next == kOleEndOfChain) {
            *last = s;
            *length = n;
            return 0;
        }
        s = next;
        if (s == tortoise)
            return kErrOleNotCompoundFile;
        if (++lam == power) {
            tortoise = s;
            power *= 2;
            lam = 0;
        }
    }
}

/// Checks that the first `count` sectors of a chain are distinct (Brent's cycle detection, no
/// memory), so that a walk over them never hands out a sector twice. A chain that ends sooner
/// is not a failure here: reading past its end is.
ResultCode CheckChain(ole_file* f, bool mini, uint32_t start, uint32_t count) {
    if (start == kOleEndOfChain || count == 0)
        return 0;
    if (start >= TableEntries(f, mini))
        return kErrOleNotCompoundFile;
    uint32_t s = start;
    uint32_t tortoise = start;
    uint32_t power = 1, lam = 0;
    for (uint32_t n = 1; n < count; ++n) {
        uint32_t next = 0;
        OSTX_TRY(NextSector(f, mini, s, &next));
        if (next == kOleEndOfChain)
            return 0;
        s = next;
        if (s == tortoise)
            return kErrOleNotCompoundFile;
        if (++lam == power) {
            tortoise = s;
            power *= 2;
            lam = 0;
        }
    }
    return 0;
}

void ForgetMemos(ole_file* f) {
    f->minifat_memo.valid = false;
    f->mini_memo.valid = false;
}

/// The sector of the mini stream that holds mini sector m.
ResultCode MiniStreamSector(ole_file* f, uint32_t m, uint32_t* sector) {
    if (!f->mini_checked) {
        OSTX_TRY(CheckChain(f, false, f->mini_start, CeilDiv(f->mini_size, kOleSectorSize)));
        f->mini_checked = true;
    }
    return WalkChain(f, false, f->mini_start, m / kMiniPerSector, sector, &f->mini_memo);
}

ResultCode ZeroMiniSector(ole_file* f, uint32_t m) {
    uint32_t sector = 0;
    OSTX_TRY(MiniStreamSector(f, m, &sector));
    uint8_t zero[kOleMiniSectorSize] = {};
    return WriteAt(f, SectorOffset(sector) + (m % kMiniPerSector) * kOleMiniSectorSize, zero,
                   sizeof zero);
}

/// Frees a chain from `sector` on: its own entry becomes `value` (kOleEndOfChain cuts the chain
/// there, kOleFreeSector frees it too) and every later sector is freed. Freed sectors are zeroed so
/// that deleted content does not stay in the file.
ResultCode CutChain(ole_file* f, bool mini, uint32_t sector, uint32_t value) {
    const uint32_t entries = TableEntries(f, mini);
    uint32_t s = sector;
    uint32_t newValue = value;
    for (uint32_t n = 0;; ++n) {
        if (n >= entries)
            return kErrOleNotCompoundFile;
        uint32_t next = 0;
        OSTX_TRY(NextSector(f, mini, s, &next));
        OSTX_TRY(SetEntry(f, mini, s, newValue));
        if (newValue == kOleFreeSector) {
            if (mini) {
                if (s < f->minifat_hint)
                    f->minifat_hint = s;
                OSTX_TRY(ZeroMiniSector(f, s));
            } else {
                if (s < f->fat_hint)
                    f->fat_hint = s;
                OSTX_TRY(ZeroSector(f, s));
            }
        }
        if (next == kOleEndOfChain)
            break;
        s = next;
        newValue = kOleFreeSector;
    }
    ForgetMemos(f);
    return FlushTables(f);
}

/// Adds FAT sector number fat_count at sector fat_count * 128, the first sector it maps; past
/// the header's 109 entries its number goes into a DIFAT sector, a new one (placed right after
/// the new FAT sector) every 127 FAT sectors.
ResultCode AddFatSector(ole_file* f) {
    const uint32_t e = f->fat_count;
    const uint64_t place = uint64_t(e) * kIdsPerSector;
    if (place + 2 >= kMaxSectors)
        return kErrOleTooLarge;
    const bool newDifat = e >= kHeaderDifat && (e - kHeaderDifat) % kDifatPerSector == 0;
    if (newDifat && f->difat_sector_count >= kOleMaxDifatSectors)
        return kErrOleTooLarge;
    const uint32_t sector = uint32_t(place);
    uint8_t buffer[kOleSectorSize];
    std::memset(buffer, 0xFF, sizeof buffer);
    put_le32(kOleFatSector, buffer);
    if (newDifat)
        put_le32(kOleDifatSector, buffer + 4);
    OSTX_TRY(WriteSector(f, sector, buffer));
    if (e < kHeaderDifat) {
        f->header_difat[e] = sector;
    } else if (newDifat) {
        const uint32_t d = sector + 1;
        std::memset(buffer, 0xFF, sizeof buffer);
        put_le32(sector, buffer);
        put_le32(kOleEndOfChain, buffer + 4 * kDifatPerSector);
        OSTX_TRY(WriteSector(f, d, buffer));
        if (f->difat_sector_count == 0) {
            f->difat_start = d;
        } else {
            OSTX_TRY(LoadDifat(f, f->difat_sector_count - 1));
            put_le32(d, f->difat.bytes + 4 * kDifatPerSector);
            f->difat.dirty = true;
            OSTX_TRY(FlushCache(f, &f->difat));
        }
        f->difat_sectors[f->difat_sector_count++] = d;
        ++f->difat_count;
    } else {
        const uint32_t j = e - kHeaderDifat;
        OSTX_TRY(LoadDifat(f, j / kDifatPerSector));
        put_le32(sector, f->difat.bytes + 4 * (j % kDifatPerSector));
        f->difat.dirty = true;
        OSTX_TRY(FlushCache(f, &f->difat));
    }
    ++f->fat_count;
    return WriteHeader(f);
}

ResultCode AllocateSectors(ole_file* f, bool mini, uint32_t chain_start, uint32_t n,
                           uint32_t* first, uint32_t known_last = kOleEndOfChain);

/// Adds one sector to the mini FAT, all free.
ResultCode AddMiniFatSector(ole_file* f) {
    uint32_t sector = 0;
    OSTX_TRY(AllocateSectors(f, false, f->minifat_start, 1, &sector));
    uint8_t buffer[kOleSectorSize];
    std::memset(buffer, 0xFF, sizeof buffer);
    OSTX_TRY(WriteSector(f, sector, buffer));
    if (f->minifat_start == kOleEndOfChain)
        f->minifat_start = sector;
    ++f->minifat_count;
    f->minifat_memo.valid = false;
    return WriteHeader(f);
}

/// Takes n free entries, chains them after the end of the chain from chain_start (or as a new
/// chain when it is kOleEndOfChain) and gives the first taken. The table grows when it has too
/// few free entries. On failure what was taken is given back. known_last: the chain's last
/// sector when the caller knows it (checked), so that a stream growing step by step is not
/// walked from its start at every step.
ResultCode AllocateSectors(ole_file* f, bool mini, uint32_t chain_start, uint32_t n,
                           uint32_t* first, uint32_t known_last) {
    *first = kOleEndOfChain;
    if (n == 0)
        return 0;
    // More sectors than a full FAT can map (109 header entries and 250 DIFAT sectors) are
    // refused before anything is written.
    if (!mini && n > kMaxFatSectors * kIdsPerSector)
        return kErrOleTooLarge;
    uint32_t last = kOleEndOfChain, length = 0;
    uint32_t after = 0;
    if (chain_start != kOleEndOfChain && known_last != kOleEndOfChain &&
        NextSector(f, mini, known_last, &after) == 0 && after == kOleEndOfChain)
        last = known_last;
    else
        OSTX_TRY(ChainEnd(f, mini, chain_start, &last, &length));
    const uint32_t chainLast = last;
    uint32_t taken = 0;
    uint32_t& hint = mini ? f->minifat_hint : f->fat_hint;
    uint32_t s = hint;
    ResultCode rc = 0;
    while (taken < n) {
        if (s >= TableEntries(f, mini)) {
            rc = mini ? AddMiniFatSector(f) : AddFatSector(f);
            if (rc != 0)
                break;
            continue;
        }
        uint32_t v = 0;
        rc = GetEntry(f, mini, s, &v);
        if (rc != 0)
            break;
        if (v == kOleFreeSector && (mini || s < kMaxSectors)) {
            rc = SetEntry(f, mini, s, kOleEndOfChain);
            if (rc == 0 && last != kOleEndOfChain)
                rc = SetEntry(f, mini, last, s);
            if (rc != 0)
                break;
            if (*first == kOleEndOfChain)
                *first = s;
            last = s;
            ++taken;
        }
        ++s;
    }
    hint = s;
    if (rc == 0)
        rc = FlushTables(f);
    if (rc != 0 && *first != kOleEndOfChain) {
        // Give back what was taken; the chain ends where it ended before.
        (void)CutChain(f, mini, *first, kOleFreeSector); // the first failure is the one to report
        if (chainLast != kOleEndOfChain)
            (void)SetEntry(f, mini, chainLast, kOleEndOfChain);
        (void)FlushTables(f);
        *first = kOleEndOfChain;
    }
    ForgetMemos(f);
    return rc;
}

// ---- Directory ----

ResultCode EntryOffset(const ole_file* f, uint32_t index, uint32_t* offset) {
    if (index / kEntriesPerDirSector >= f->dir_count)
        return kErrOleNotFound;
    *offset = SectorOffset(f->dir_sectors[index / kEntriesPerDirSector]) +
              (index % kEntriesPerDirSector) * kDirEntrySize;
    return 0;
}

ResultCode ReadEntryBytes(ole_file* f, uint32_t index, uint8_t* bytes) {
    uint32_t offset = 0;
    OSTX_TRY(EntryOffset(f, index, &offset));
    return ReadAt(f, offset, bytes, kDirEntrySize);
}

ResultCode WriteEntryBytes(ole_file* f, uint32_t index, const uint8_t* bytes) {
    uint32_t offset = 0;
    OSTX_TRY(EntryOffset(f, index, &offset));
    return WriteAt(f, offset, bytes, kDirEntrySize);
}

void ParseEntry(const uint8_t* bytes, uint32_t index, ole_dir_entry* e) {
    std::memset(e, 0, sizeof *e);
    uint32_t length = get_ule16(bytes + kDirNameLength);
    if (length > 64)
        length = 64;
    uint32_t units = length >= 2 ? length / 2 - 1 : 0;
    if (units > kOleMaxNameUnits)
        units = kOleMaxNameUnits;
    uint32_t n = 0;
    for (; n < units; ++n) {
        const uint16_t c = get_ule16(bytes + 2 * n);
        if (c == 0)
            break;
        e->name[n] = c;
    }
    e->name[n] = 0;
    e->name_length = n;
    e->type = bytes[kDirType];
    e->colour = bytes[kDirColour];
    e->left = get_ule32(bytes + kDirLeft);
    e->right = get_ule32(bytes + kDirRight);
    e->child = get_ule32(bytes + kDirChild);
    e->start = get_ule32(bytes + kDirStart);
    e->size = get_ule32(bytes + kDirSize);
    e->index = index;
}

ResultCode ReadEntry(ole_file* f, uint32_t index, ole_dir_entry* e) {
    uint8_t bytes[kDirEntrySize];
    OSTX_TRY(ReadEntryBytes(f, index, bytes));
    ParseEntry(bytes, index, e);
    return 0;
}

/// Rewrites the tree links of an entry, keeping its other bytes.
ResultCode WriteLinks(ole_file* f, uint32_t index, uint32_t left, uint32_t right, uint32_t child) {
    uint8_t bytes[kDirEntrySize];
    OSTX_TRY(ReadEntryBytes(f, index, bytes));
    put_le32(left, bytes + kDirLeft);
    put_le32(right, bytes + kDirRight);
    put_le32(child, bytes + kDirChild);
    return WriteEntryBytes(f, index, bytes);
}

ResultCode WriteStartAndSize(ole_file* f, uint32_t index, uint32_t start, uint32_t size) {
    uint8_t bytes[kDirEntrySize];
    OSTX_TRY(ReadEntryBytes(f, index, bytes));
    put_le32(start, bytes + kDirStart);
    put_le32(size, bytes + kDirSize);
    return WriteEntryBytes(f, index, bytes);
}

uint32_t DirEntryCount(const ole_file* f) {
    return f->dir_count * kEntriesPerDirSector;
}

ResultCode AppendDirSector(ole_file* f, uint32_t sector) {
    if (f->dir_count == f->dir_capacity) {
        const uint32_t capacity = f->dir_capacity == 0 ? 8 : f->dir_capacity * 2;
        auto* grown = static_cast<uint32_t*>(
            f->mem.realloc(f->mem.mem_ident, f->dir_sectors, capacity * sizeof(uint32_t)));
        if (grown == nullptr)
            return kErrNoMemory;
        f->dir_sectors = grown;
        f->dir_capacity = capacity;
    }
    f->dir_sectors[f->dir_count++] = sector;
    return 0;
}

void DropChildren(ole_storage* storage) {
    storage->built = false;
    storage->count = 0;
}

ResultCode PushChild(ole_storage* storage, uint32_t index) {
    ole_file* f = storage->file;
    if (storage->count * sizeof(uint32_t) >= storage->capacity) {
        const uint32_t capacity = storage->capacity == 0
                                      ? kChildFirst * sizeof(uint32_t)
                                      : storage->capacity + kChildStep * sizeof(uint32_t);
        auto* grown =
            static_cast<uint32_t*>(f->mem.realloc(f->mem.mem_ident, storage->children, capacity));
        if (grown == nullptr)
            return kErrNoMemory;
        storage->children = grown;
        storage->capacity = capacity;
    }
    storage->children[storage->count++] = index;
    return 0;
}

/// The storage's children in pre-order of its sibling tree. Each entry is listed once: a link
/// to an entry already met, or to an index outside the directory, is not followed (as other
/// readers of damaged files do), so the walk ends whatever the links say.
ResultCode BuildChildren(ole_storage* storage) {
    if (storage->built)
        return 0;
    ole_file* f = storage->file;
    storage->count = 0;
    ole_dir_entry self;
    OSTX_TRY(ReadEntry(f, storage->entry, &self));
    const uint32_t total = DirEntryCount(f);
    if (self.child == kOleNoStream || self.child >= total) {
        storage->built = true;
        return 0;
    }
    auto* stack = static_cast<uint32_t*>(Alloc(f, (size_t(total) * 2 + 1) * sizeof(uint32_t)));
    auto* seen = static_cast<uint8_t*>(Alloc(f, total));
    if (stack == nullptr || seen == nullptr) {
        Free(f, stack);
        Free(f, seen);
        return kErrNoMemory;
    }
    std::memset(seen, 0, total);
    seen[storage->entry] = 1;
    ResultCode rc = 0;
    uint32_t depth = 0;
    stack[depth++] = self.child;
    // Each entry is expanded once and pushes at most two links: the stack stays below
    // 2 x total + 1.
    while (depth > 0 && rc == 0) {
        const uint32_t index = stack[--depth];
        if (index >= total || seen[index])
            continue;
        seen[index] = 1;
        ole_dir_entry e;
        rc = ReadEntry(f, index, &e);
        if (rc == 0)
            rc = PushChild(storage, index);
        if (rc == 0 && e.right != kOleNoStream && e.right < total && !seen[e.right])
            stack[depth++] = e.right;
        if (rc == 0 && e.left != kOleNoStream && e.left < total && !seen[e.left])
            stack[depth++] = e.left;
    }
    Free(f, stack);
    Free(f, seen);
    if (rc != 0) {
        storage->count = 0;
        return rc;
    }
    storage->built = true;
    return 0;
}

/// Links entry `index` (its links already cleared) into the storage's tree: descending from the
/// storage's child by name, it goes in as s's left child above s's old left subtree when it
/// sorts after all of that subtree (mirrored on the right), or into the empty slot it reaches.
ResultCode LinkIntoTree(ole_file* f, uint32_t storage_entry, uint32_t index) {
    ole_dir_entry root, added;
    OSTX_TRY(ReadEntry(f, storage_entry, &root));
    OSTX_TRY(ReadEntry(f, index, &added));
    if (root.child == kOleNoStream)
        return WriteLinks(f, storage_entry, root.left, root.right, index);
    const uint32_t total = DirEntryCount(f);
    uint32_t s = root.child;
    for (uint32_t steps = 0; steps <= total; ++steps) {
        if (s >= total)
            return kErrOleNotCompoundFile;
        ole_dir_entry node;
        OSTX_TRY(ReadEntry(f, s, &node));
        const int c = cfb::CompareNames(added.name, added.name_length, node.name, node.name_length);
        if (c == 0)
            return kErrOleNameExists;
        const bool left = c < 0;
        const uint32_t sub = left ? node.left : node.right;
        if (sub == kOleNoStream) {
            return left ? WriteLinks(f, s, index, node.right, node.child)
                        : WriteLinks(f, s, node.left, index, node.child);
        }
        // Does the new name sort beyond every entry on sub's inner edge (its largest entries
        // when going left, its smallest when going right)?
        bool beyond = true;
        uint32_t r = sub;
        for (uint32_t k = 0; r != kOleNoStream; ++k) {
            if (k > total || r >= total)
                return kErrOleNotCompoundFile;
            ole_dir_entry edge;
            OSTX_TRY(ReadEntry(f, r, &edge));
            const int e =
                cfb::CompareNames(added.name, added.name_length, edge.name, edge.name_length);
            if (left ? e <= 0 : e >= 0) {
                beyond = false;
                break;
            }
            r = left ? edge.right : edge.left;
        }
        if (beyond) {
            if (left) {
                OSTX_TRY(WriteLinks(f, index, sub, kOleNoStream, added.child));
                return WriteLinks(f, s, index, node.right, node.child);
            }
            OSTX_TRY(WriteLinks(f, index, kOleNoStream, sub, added.child));
            return WriteLinks(f, s, node.left, index, node.child);
        }
        s = sub;
    }
    return kErrOleNotCompoundFile;
}

// ---- Streams ----

uint32_t MemoSpacing(uint32_t size) {
    const uint32_t spacing = (size / kOleSectorSize + 1021) / 1022;
    return spacing == 0 ? 1 : spacing;
}

void ResetPositions(ole_stream* st) {
    st->cur_valid = false;
    st->memo_count = 0;
    st->spacing = MemoSpacing(st->size);
}

/// After the stream grew at its end: the blocks it had keep their sectors, so the position
/// and the remembered sectors stay good unless the remembering step changes with the size.
void KeepPositionsOnGrowth(ole_stream* st) {
    const uint32_t spacing = MemoSpacing(st->size);
    if (spacing != st->spacing) {
        st->memo_count = 0;
        st->spacing = spacing;
    }
}

/// The sector of block b of a large stream, from the nearest known position.
ResultCode LocateBlock(ole_stream* st, uint32_t b, uint32_t* sector) {
    ole_file* f = st->file;
    const uint32_t entries = TableEntries(f, false);
    if (b >= entries)
        return kErrOleNotCompoundFile;
    uint32_t block = 0;
    uint32_t s = st->start;
    if (st->cur_valid && st->cur_block <= b) {
        block = st->cur_block;
        s = st->cur_sector;
    } else if (st->memo_count > 0 && b >= st->spacing) {
        uint32_t slot = b / st->spacing - 1;
        if (slot >= st->memo_count)
            slot = st->memo_count - 1;
        block = (slot + 1) * st->spacing;
        s = st->memo[slot];
    }
    if (s == kOleEndOfChain)
        return kErrOleChainTooShort;
    if (s >= entries)
        return kErrOleNotCompoundFile;
    while (block < b) {
        uint32_t next = 0;
        OSTX_TRY(NextSector(f, false, s, &next));
        if (next == kOleEndOfChain)
            return kErrOleChainTooShort;
        s = next;
        ++block;
        if (block % st->spacing == 0 && block / st->spacing - 1 == st->memo_count &&
            st->memo_count < kMemoSlots)
            st->memo[st->memo_count++] = s;
    }
    st->cur_valid = true;
    st->cur_block = b;
    st->cur_sector = s;
    *sector = s;
    return 0;
}

/// The mini sector of step j of a small stream's chain.
ResultCode MiniChainAt(ole_stream* st, uint32_t j, uint32_t* m) {
    return WalkChain(st->file, true, st->start, j, m, nullptr);
}

ResultCode ReadSmallContent(ole_stream* st) {
    ole_file* f = st->file;
    uint32_t m = st->start;
    const uint32_t entries = TableEntries(f, true);
    // At most 64 mini sectors: a chain that meets one twice is caught by looking back.
    uint32_t seen[kOleMiniCutoff / kOleMiniSectorSize];
    for (uint32_t done = 0, j = 0; done < st->size; ++j) {
        if (m == kOleEndOfChain)
            return kErrOleChainTooShort;
        if (j >= entries || m >= entries)
            return kErrOleNotCompoundFile;
        for (uint32_t k = 0; k < j; ++k)
            if (seen[k] == m)
                return kErrOleNotCompoundFile;
        seen[j] = m;
        uint32_t sector = 0;
        OSTX_TRY(MiniStreamSector(f, m, &sector));
        uint32_t n = st->size - done;
        if (n > kOleMiniSectorSize)
            n = kOleMiniSectorSize;
        OSTX_TRY(ReadAt(f, SectorOffset(sector) + (m % kMiniPerSector) * kOleMiniSectorSize,
                        st->content + done, n));
        done += n;
        if (done < st->size)
            OSTX_TRY(NextSector(f, true, m, &m));
    }
    return 0;
}

/// Makes the mini stream hold mini sector m: enough sectors on the root's chain, and a size
/// that covers it.
ResultCode EnsureMiniStream(ole_file* f, uint32_t m) {
    const uint32_t needed = m / kMiniPerSector + 1;
    uint32_t last = 0, length = 0;
    OSTX_TRY(ChainEnd(f, false, f->mini_start, &last, &length));
    if (length < needed) {
        uint32_t first = 0;
        OSTX_TRY(AllocateSectors(f, false, f->mini_start, needed - length, &first));
        for (uint32_t s = first, k = 0; k < needed - length; ++k) {
            OSTX_TRY(ZeroSector(f, s));
            if (k + 1 < needed - length)
                OSTX_TRY(NextSector(f, false, s, &s));
        }
        if (f->mini_start == kOleEndOfChain) {
            f->mini_start = first;
            OSTX_TRY(WriteStartAndSize(f, 0, f->mini_start, f->mini_size));
        }
    }
    if (uint64_t(m) * kOleMiniSectorSize >= f->mini_size) {
        f->mini_size = (m + 1) * kOleMiniSectorSize;
        OSTX_TRY(WriteStartAndSize(f, 0, f->mini_start, f->mini_size));
    }
    return 0;
}

/// Writes the small stream's mini sectors j_first..j_last (chain steps) from its content area.
ResultCode WriteMiniSectors(ole_stream* st, uint32_t j_first, uint32_t j_last) {
    ole_file* f = st->file;
    uint32_t m = 0;
    for (uint32_t j = j_first; j <= j_last; ++j) {
        if (j == j_first) {
            ResultCode rc = MiniChainAt(st, j, &m);
            if (rc == kErrOleChainTooShort)
                return kErrOleNoFreeSector;
            OSTX_TRY(rc);
        } else {
            OSTX_TRY(NextSector(f, true, m, &m));
            if (m == kOleEndOfChain)
                return kErrOleNoFreeSector;
        }
        OSTX_TRY(EnsureMiniStream(f, m));
        uint32_t sector = 0;
        OSTX_TRY(MiniStreamSector(f, m, &sector));
        OSTX_TRY(WriteAt(f, SectorOffset(sector) + (m % kMiniPerSector) * kOleMiniSectorSize,
                         st->content + j * kOleMiniSectorSize, kOleMiniSectorSize));
    }
    return 0;
}

/// How many bytes from offset `at` of a large stream (whose block lies in `sector`) lie in
/// sectors that follow each other in the file, up to `limit`: the run one transfer can move.
/// The stream's current block and position memos follow the run to its last sector.
ResultCode ExtendRun(ole_stream* st, uint32_t at, uint32_t sector, uint32_t limit,
                     uint32_t* run_bytes) {
    uint32_t bytes = kOleSectorSize - at % kOleSectorSize;
    uint32_t last = sector;
    uint32_t block = at / kOleSectorSize;
    while (bytes < limit) {
        uint32_t next = 0;
        OSTX_TRY(NextSector(st->file, false, last, &next));
        if (next != last + 1)
            break;
        last = next;
        ++block;
        if (block % st->spacing == 0 && block / st->spacing - 1 == st->memo_count &&
            st->memo_count < kMemoSlots)
            st->memo[st->memo_count++] = last;
        bytes += kOleSectorSize;
    }
    st->cur_valid = true;
    st->cur_block = block;
    st->cur_sector = last;
    *run_bytes = bytes < limit ? bytes : limit;
    return 0;
}

/// Writes bytes of a large stream at offset (within its size), one transfer for each run of
/// sectors that follow each other in the file.
ResultCode WriteLarge(ole_stream* st, const uint8_t* data, uint32_t length, uint32_t offset,
                      uint32_t* written) {
    *written = 0;
    while (*written < length) {
        const uint32_t at = offset + *written;
        uint32_t sector = 0;
        ResultCode rc = LocateBlock(st, at / kOleSectorSize, &sector);
        if (rc == kErrOleChainTooShort)
            return kErrFileEnd;
        OSTX_TRY(rc);
        uint32_t n = 0;
        OSTX_TRY(ExtendRun(st, at, sector, length - *written, &n));
        OSTX_TRY(WriteAt(st->file, SectorOffset(sector) + at % kOleSectorSize, data + *written, n));
        *written += n;
    }
    return 0;
}

/// Zeroes the newly allocated sectors of a grown large stream, from block `from` to its end, a
/// run of sectors that follow each other in the file at a time.
ResultCode ZeroBlocks(ole_stream* st, uint32_t from, uint32_t to) {
    constexpr uint32_t kZeroRun = 64 * kOleSectorSize;
    static const uint8_t kZeros[kZeroRun] = {};
    for (uint32_t b = from; b < to;) {
        uint32_t s = 0;
        OSTX_TRY(LocateBlock(st, b, &s));
        const uint32_t left = (to - b) * kOleSectorSize;
        uint32_t n = 0;
        OSTX_TRY(ExtendRun(st, b * kOleSectorSize, s, left < kZeroRun ? left : kZeroRun, &n));
        OSTX_TRY(WriteAt(st->file, SectorOffset(s), kZeros, n));
        b += n / kOleSectorSize;
    }
    return 0;
}

ResultCode ChangeSize(ole_stream* st, uint32_t size) {
    ole_file* f = st->file;
    const uint32_t old = st->size;
    if (size == old)
        return 0;
    if (f->io.write == nullptr)
        return kErrNotImplemented;
    const bool wasSmall = IsSmall(old);
    const bool nowSmall = IsSmall(size);
    if (!wasSmall && !nowSmall) {
        const uint32_t oldBlocks = CeilDiv(old, kOleSectorSize);
        const uint32_t newBlocks = CeilDiv(size, kOleSectorSize);
        if (newBlocks < oldBlocks) {
            uint32_t s = 0;
            st->cur_valid = false;
            OSTX_TRY(LocateBlock(st, newBlocks - 1, &s));
            OSTX_TRY(CutChain(f, false, s, kOleEndOfChain));
        } else if (newBlocks > oldBlocks) {
            // The last block is found from the stream's position (the end, when it grows as
            // it is written), not by a walk of the whole chain.
            uint32_t last = kOleEndOfChain;
            if (st->start != kOleEndOfChain && oldBlocks > 0)
                OSTX_TRY(LocateBlock(st, oldBlocks - 1, &last));
            uint32_t first = 0;
            OSTX_TRY(AllocateSectors(f, false, st->start, newBlocks - oldBlocks, &first, last));
            if (st->start == kOleEndOfChain)
                st->start = first;
            st->size = size;
            KeepPositionsOnGrowth(st);
            OSTX_TRY(ZeroBlocks(st, oldBlocks, newBlocks));
        }
    } else if (!wasSmall && nowSmall) {
        std::memset(st->content, 0, sizeof st->content);
        if (size > 0) {
            ResultCode error = 0;
            if (ole_read_stream(st, st->content, size, 0, &error) != size)
                return error != 0 ? error : kErrFileEnd;
        }
        OSTX_TRY(CutChain(f, false, st->start, kOleFreeSector));
        st->start = kOleEndOfChain;
        if (size > 0) {
            uint32_t first = 0;
            OSTX_TRY(AllocateSectors(f, true, kOleEndOfChain, CeilDiv(size, kOleMiniSectorSize),
                                     &first));
            st->start = first;
        }
        OSTX_TRY(WriteStartAndSize(f, st->entry, st->start, size));
        st->size = size;
        if (size > 0)
            OSTX_TRY(WriteMiniSectors(st, 0, CeilDiv(size, kOleMiniSectorSize) - 1));
    } else if (wasSmall && !nowSmall) {
        uint32_t first = 0;
        const uint32_t blocks = CeilDiv(size, kOleSectorSize);
        OSTX_TRY(AllocateSectors(f, false, kOleEndOfChain, blocks, &first));
        if (old > 0 && st->start != kOleEndOfChain) {
            ResultCode rc = CutChain(f, true, st->start, kOleFreeSector);
            if (rc != 0) {
                (void)CutChain(f, false, first,
                               kOleFreeSector); // the mini chain's failure is reported
                return rc;
            }
        }
        st->start = first;
        OSTX_TRY(WriteStartAndSize(f, st->entry, st->start, size));
        st->size = size;
        ResetPositions(st);
        uint32_t s = first;
        for (uint32_t b = 0; b < blocks; ++b) {
            if (b > 0)
                OSTX_TRY(NextSector(f, false, s, &s));
            // The old content, zeros after it.
            uint8_t buffer[kOleSectorSize] = {};
            const uint32_t at = b * kOleSectorSize;
            if (at < old)
                std::memcpy(buffer, st->content + at,
                            old - at < kOleSectorSize ? old - at : kOleSectorSize);
            OSTX_TRY(WriteSector(f, s, buffer));
        }
        std::memset(st->content, 0, sizeof st->content);
    } else {
        const uint32_t oldMini = CeilDiv(old, kOleMiniSectorSize);
        const uint32_t newMini = CeilDiv(size, kOleMiniSectorSize);
        if (size < old)
            std::memset(st->content + size, 0, old - size);
        if (size == 0) {
            if (st->start != kOleEndOfChain)
                OSTX_TRY(CutChain(f, true, st->start, kOleFreeSector));
            st->start = kOleEndOfChain;
        } else if (newMini > oldMini) {
            uint32_t first = 0;
            OSTX_TRY(AllocateSectors(f, true, oldMini == 0 ? kOleEndOfChain : st->start,
                                     newMini - oldMini, &first));
            if (oldMini == 0)
                st->start = first;
        } else if (newMini < oldMini) {
            uint32_t m = 0;
            OSTX_TRY(MiniChainAt(st, newMini - 1, &m));
            OSTX_TRY(CutChain(f, true, m, kOleEndOfChain));
        }
        OSTX_TRY(WriteStartAndSize(f, st->entry, st->start, size));
        st->size = size;
        // The bytes past the new size (zeros) reach the file too: the last kept mini sector
        // when cutting, every new one when growing.
        if (newMini > 0) {
            const uint32_t from = size < old ? newMini - 1 : (oldMini == 0 ? 0 : oldMini - 1);
            OSTX_TRY(WriteMiniSectors(st, from, newMini - 1));
        }
    }
    OSTX_TRY(WriteStartAndSize(f, st->entry, st->start, size));
    st->size = size;
    ResetPositions(st);
    return 0;
}

ResultCode MakeNewFile(ole_file* f) {
    uint8_t bytes[3 * kOleSectorSize] = {};
    uint8_t* header = bytes;
    std::memcpy(header, kSignature, sizeof kSignature);
    put_le16(0x003E, header + 0x18);
    put_le16(3, header + 0x1A);
    put_le16(0xFFFE, header + 0x1C);
    put_le16(9, header + 0x1E);
    put_le16(6, header + 0x20);
    put_le32(1, header + 0x2C);
    put_le32(1, header + 0x30);
    put_le32(kOleMiniCutoff, header + 0x38);
    put_le32(kOleEndOfChain, header + 0x3C);
    put_le32(kOleEndOfChain, header + 0x44);
    put_le32(0, header + 0x4C);
    for (uint32_t i = 1; i < kHeaderDifat; ++i)
        put_le32(kOleFreeSector, header + 0x4C + 4 * i);
    uint8_t* fat = bytes + kOleSectorSize;
    std::memset(fat, 0xFF, kOleSectorSize);
    put_le32(kOleFatSector, fat);
    put_le32(kOleEndOfChain, fat + 4);
    uint8_t* dir = bytes + 2 * kOleSectorSize;
    static const char kRoot[] = "Root Entry";
    for (uint32_t i = 0; kRoot[i] != 0; ++i)
        put_le16(uint16_t(kRoot[i]), dir + 2 * i);
    put_le16(22, dir + kDirNameLength);
    dir[kDirType] = kOleTypeRoot;
    for (uint32_t e = 0; e < kEntriesPerDirSector; ++e) {
        uint8_t* entry = dir + e * kDirEntrySize;
        put_le32(kOleNoStream, entry + kDirLeft);
        put_le32(kOleNoStream, entry + kDirRight);
        put_le32(kOleNoStream, entry + kDirChild);
    }
    put_le32(kOleEndOfChain, dir + kDirStart);
    OSTX_TRY(WriteAt(f, 0, bytes, sizeof bytes));
    // Made over a longer store, the old bytes past the new file would stay behind.
    if (f->io.change_size != nullptr && f->io.get_size(f->io.ctx) > sizeof bytes)
        return f->io.change_size(f->io.ctx, sizeof bytes);
    return 0;
}

ResultCode ReadHeader(ole_file* f) {
    uint8_t header[kOleSectorSize];
    ResultCode rc = ReadAt(f, 0, header, sizeof header);
    if (rc == kErrFileEnd)
        return kErrOleNotCompoundFile;
    OSTX_TRY(rc);
    if (std::memcmp(header, kSignature, sizeof kSignature) != 0)
        return kErrOleNotCompoundFile;
    f->sector_shift = get_ule16(header + 0x1E);
    f->mini_shift = get_ule16(header + 0x20);
    // Only 512-byte sectors and 64-byte mini sectors are handled: anything else would be
    // misread, and written back damaged.
    if (f->sector_shift != 9 || f->mini_shift != 6)
        return kErrOleNotCompoundFile;
    f->fat_count = get_ule32(header + 0x2C);
    f->dir_start = get_ule32(header + 0x30);
    f->cutoff = get_ule32(header + 0x38);
    f->minifat_start = get_ule32(header + 0x3C);
    f->minifat_count = get_ule32(header + 0x40);
    f->difat_start = get_ule32(header + 0x44);
    f->difat_count = get_ule32(header + 0x48);
    for (uint32_t i = 0; i < kHeaderDifat; ++i)
        f->header_difat[i] = get_ule32(header + 0x4C + 4 * i);
    if (f->difat_count > kOleMaxDifatSectors)
        return kErrOleUnsupported;
    // The FAT cannot have more sectors than the header and the DIFAT sectors can name.
    if (f->fat_count > kHeaderDifat + f->difat_count * kDifatPerSector)
        return kErrOleNotCompoundFile;
    // Room for the whole FAT (or as much as is allowed); without it, the single slot serves.
    const uint32_t slots = f->fat_count < kMaxFatSlots ? f->fat_count : kMaxFatSlots;
    if (slots > 1 && f->fat == &f->fat_single) {
        auto* many =
            static_cast<olefile::TableCache*>(Alloc(f, sizeof(olefile::TableCache) * slots));
        if (many != nullptr) {
            OSTX_TRY(FlushCache(f, &f->fat_single));
            f->fat_single.valid = false;
            for (uint32_t i = 0; i < slots; ++i) {
                many[i].valid = false;
                many[i].dirty = false;
            }
            f->fat = many;
            f->fat_slots = slots;
        }
    }
    uint32_t d = f->difat_start;
    for (uint32_t i = 0; i < f->difat_count; ++i) {
        if (d >= kMaxSectors)
            return kErrOleNotCompoundFile;
        for (uint32_t k = 0; k < i; ++k)
            if (f->difat_sectors[k] == d)
                return kErrOleNotCompoundFile;
        f->difat_sectors[i] = d;
        f->difat_sector_count = i + 1;
        if (i + 1 < f->difat_count) {
            OSTX_TRY(LoadDifat(f, i));
            d = get_ule32(f->difat.bytes + 4 * kDifatPerSector);
        }
    }
    return 0;
}

ResultCode ReadDirectoryChain(ole_file* f) {
    uint32_t last = 0, length = 0;
    OSTX_TRY(ChainEnd(f, false, f->dir_start, &last, &length));
    // Only a chain that ends is listed: the list is as long as the file's own chain.
    f->dir_sectors = static_cast<uint32_t*>(Alloc(f, size_t(length + 1) * sizeof(uint32_t)));
    if (f->dir_sectors == nullptr)
        return kErrNoMemory;
    f->dir_capacity = length + 1;
    uint32_t s = f->dir_start;
    for (uint32_t n = 0; n < length; ++n) {
        OSTX_TRY(AppendDirSector(f, s));
        if (n + 1 < length)
            OSTX_TRY(NextSector(f, false, s, &s));
    }
    return 0;
}

// ---- Chains that share sectors ----

/// Which sectors a table or a chain already holds (all), and which the chain being walked holds
/// (chain), one bit a sector of the file.
struct SectorClaims {
    uint8_t* all;
    uint8_t* chain;
    uint32_t count;
};

bool HasBit(const uint8_t* bits, uint32_t s) {
    return (bits[s >> 3] >> (s & 7)) & 1u;
}

void SetBit(uint8_t* bits, uint32_t s, bool on) {
    const auto bit = uint8_t(1u << (s & 7));
    bits[s >> 3] = on ? uint8_t(bits[s >> 3] | bit) : uint8_t(bits[s >> 3] & ~bit);
}

/// A sector of the FAT or the DIFAT: one named twice is held twice.
ResultCode ClaimSector(SectorClaims& c, uint32_t s) {
    if (s >= c.count)
        return 0;
    if (HasBit(c.all, s))
        return kErrOleNotCompoundFile;
    SetBit(c.all, s, true);
    return 0;
}

/// The sectors of the chain from start. A chain that runs into a sector a table or another chain
/// holds is refused: a write through it would overwrite the other (a workbook saved over its own
/// directory). Where the chain breaks, loops back on itself or leaves the file, the walk stops
/// and the reads report it as before.
ResultCode ClaimChain(ole_file* f, SectorClaims& c, uint32_t start) {
    uint32_t s = start, walked = 0;
    ResultCode rc = 0;
    while (s < c.count && walked < c.count && !HasBit(c.chain, s)) {
        if (HasBit(c.all, s)) {
            rc = kErrOleNotCompoundFile;
            break;
        }
        SetBit(c.all, s, true);
        SetBit(c.chain, s, true);
        ++walked;
        uint32_t next = 0;
        if (NextSector(f, false, s, &next) != 0)
            break;
        s = next;
    }
    // The same steps again, to forget which sectors were this chain's.
    s = start;
    for (uint32_t i = 0; i < walked; ++i) {
        SetBit(c.chain, s, false);
        if (i + 1 < walked)
            OSTX_TRY(NextSector(f, false, s, &s));
    }
    return rc;
}

/// Every stream of the directory tree under the root (storages entered, each entry once) that
/// lives in regular sectors claims its chain. A stream that says it is larger than the whole
/// file has no chain to trust (a damaged size, as in a summary stream of about 4 GB): it claims
/// nothing, and reading it reports the damage.
ResultCode ClaimStreams(ole_file* f, SectorClaims& c, uint32_t first, uint64_t fileSize) {
    const uint32_t total = DirEntryCount(f);
    if (first >= total)
        return 0;
    auto* stack = static_cast<uint32_t*>(Alloc(f, (size_t(total) * 3 + 1) * sizeof(uint32_t)));
    auto* seen = static_cast<uint8_t*>(Alloc(f, total));
    if (stack == nullptr || seen == nullptr) {
        Free(f, stack);
        Free(f, seen);
        return kErrNoMemory;
    }
    std::memset(seen, 0, total);
    seen[0] = 1;
    uint32_t depth = 0;
    stack[depth++] = first;
    ResultCode rc = 0;
    // Each entry is expanded once and pushes at most three links.
    while (depth > 0 && rc == 0) {
        const uint32_t index = stack[--depth];
        if (index >= total || seen[index])
            continue;
        seen[index] = 1;
        ole_dir_entry e;
        rc = ReadEntry(f, index, &e);
        if (rc != 0)
            break;
        if (e.type == kOleTypeStream && !IsSmall(e.size) && e.size <= fileSize)
            rc = ClaimChain(f, c, e.start);
        for (const uint32_t link :
             {e.left, e.right, e.type == kOleTypeStream ? kOleNoStream : e.child})
            if (link < total && !seen[link])
                stack[depth++] = link;
    }
    Free(f, stack);
    Free(f, seen);
    return rc;
}

/// Refuses a file in which two of the FAT, the DIFAT, the directory, the mini FAT, the mini
/// stream and the streams share a sector. The chain checks elsewhere find loops, not that.
ResultCode CheckNoSharedSectors(ole_file* f, const ole_dir_entry& root) {
    const uint32_t size = f->io.get_size != nullptr ? f->io.get_size(f->io.ctx) : 0;
    const uint32_t inFile =
        size > kOleSectorSize ? CeilDiv(size - kOleSectorSize, kOleSectorSize) : 0;
    const uint32_t entries = TableEntries(f, false);
    SectorClaims c{nullptr, nullptr, inFile < entries ? inFile : entries};
    if (c.count == 0)
        return 0;
    const size_t bytes = (size_t(c.count) + 7) / 8;
    c.all = static_cast<uint8_t*>(Alloc(f, bytes));
    c.chain = static_cast<uint8_t*>(Alloc(f, bytes));
    ResultCode rc = c.all != nullptr && c.chain != nullptr ? 0 : kErrNoMemory;
    if (rc == 0) {
        std::memset(c.all, 0, bytes);
        std::memset(c.chain, 0, bytes);
    }
    for (uint32_t k = 0; rc == 0 && k < f->fat_count; ++k) {
        uint32_t sector = 0;
        // A FAT sector that cannot be named is reported when a walk needs it.
        if (FatSectorNumber(f, k, &sector) == 0)
            rc = ClaimSector(c, sector);
    }
    for (uint32_t d = 0; rc == 0 && d < f->difat_sector_count; ++d)
        rc = ClaimSector(c, f->difat_sectors[d]);
    for (uint32_t d = 0; rc == 0 && d < f->dir_count; ++d)
        rc = ClaimSector(c, f->dir_sectors[d]);
    if (rc == 0)
        rc = ClaimChain(f, c, f->minifat_start);
    if (rc == 0)
        rc = ClaimChain(f, c, root.start);
    if (rc == 0)
        rc = ClaimStreams(f, c, root.child, size);
    Free(f, c.all);
    Free(f, c.chain);
    return rc;
}

ResultCode OpenFile(ole_file* f) {
    if (f->create)
        OSTX_TRY(MakeNewFile(f));
    OSTX_TRY(ReadHeader(f));
    OSTX_TRY(ReadDirectoryChain(f));
    if (f->dir_count == 0)
        return kErrOleNotCompoundFile;
    ole_dir_entry root;
    OSTX_TRY(ReadEntry(f, 0, &root));
    f->mini_start = root.start;
    f->mini_size = root.size;
    return f->create ? 0 : CheckNoSharedSectors(f, root);
}

} // namespace

ResultCode ole_open(const ole_open_params* params, ole_file** file, ole_storage** root) {
    if (params == nullptr || file == nullptr || root == nullptr || params->io.read == nullptr ||
        params->mem.alloc == nullptr)
        return kErrMissingObject;
    *file = nullptr;
    *root = nullptr;
    auto* f = static_cast<ole_file*>(params->mem.alloc(params->mem.mem_ident, sizeof(ole_file)));
    if (f == nullptr)
        return kErrNoMemory;
    std::memset(static_cast<void*>(f), 0, sizeof *f);
    f->io = params->io;
    f->mem = params->mem;
    f->create = params->create;
    f->fat = &f->fat_single;
    f->fat_slots = 1;
    auto* storage = static_cast<ole_storage*>(Alloc(f, sizeof(ole_storage)));
    if (storage == nullptr) {
        ole_close(f);
        return kErrNoMemory;
    }
    std::memset(static_cast<void*>(storage), 0, sizeof *storage);
    storage->file = f;
    ResultCode rc = OpenFile(f);
    if (rc != 0) {
        Free(f, storage);
        ole_close(f);
        return rc;
    }
    *file = f;
    *root = storage;
    return 0;
}

void ole_close(ole_file* f) {
    if (f == nullptr)
        return;
    // Table sectors are written as they change; a cached sector is never left dirty after an
    // operation returns, so nothing is lost here.
    Free(f, f->dir_sectors);
    if (f->fat != &f->fat_single)
        Free(f, f->fat);
    const zuv_mem mem = f->mem;
    mem.free(mem.mem_ident, f);
}

void ole_close_storage(ole_storage* storage) {
    if (storage == nullptr)
        return;
    ole_file* f = storage->file;
    Free(f, storage->children);
    Free(f, storage);
}

ResultCode ole_get_dir(ole_storage* storage, uint32_t index, ole_dir_entry* entry) {
    if (storage == nullptr || entry == nullptr)
        return kErrMissingObject;
    OSTX_TRY(BuildChildren(storage));
    if (index >= storage->count)
        return kErrOleNotFound;
    return ReadEntry(storage->file, storage->children[index], entry);
}

ResultCode ole_find(ole_storage* storage, const uint16_t* name, ole_dir_entry* entry) {
    if (storage == nullptr || name == nullptr || entry == nullptr)
        return kErrMissingObject;
    uint32_t length = 0;
    while (name[length] != 0 && length <= kOleMaxNameUnits)
        ++length;
    OSTX_TRY(BuildChildren(storage));
    for (uint32_t i = 0; i < storage->count; ++i) {
        ole_dir_entry e;
        OSTX_TRY(ReadEntry(storage->file, storage->children[i], &e));
        if (cfb::CompareNames(e.name, e.name_length, name, length) == 0) {
            *entry = e;
            return 0;
        }
    }
    return kErrOleNotFound;
}

ResultCode ole_open_stream(ole_storage* storage, const ole_dir_entry* entry, ole_stream** out) {
    if (out == nullptr || storage == nullptr || entry == nullptr)
        return kErrMissingObject;
    *out = nullptr;
    if (entry->type != kOleTypeStream)
        return kErrOleNotStream;
    ole_file* f = storage->file;
    auto* st = static_cast<ole_stream*>(Alloc(f, sizeof(ole_stream)));
    if (st == nullptr)
        return kErrNoMemory;
    std::memset(static_cast<void*>(st), 0, sizeof *st);
    st->file = f;
    st->size = entry->size;
    st->start = entry->start;
    st->entry = entry->index;
    ResetPositions(st);
    ResultCode rc = 0;
    if (!IsSmall(st->size)) {
        // Reads are bounded by the size, but a chain that comes back on itself would hand out
        // the same sectors again as later data.
        rc = CheckChain(f, false, st->start, CeilDiv(st->size, kOleSectorSize));
    } else if (st->size > 0) {
        rc = ReadSmallContent(st);
    }
    if (rc != 0) {
        Free(f, st);
        return rc;
    }
    *out = st;
    return 0;
}

ResultCode ole_create_stream(ole_storage* storage, const uint16_t* name, ole_stream** out) {
    if (storage == nullptr || name == nullptr || out == nullptr)
        return kErrMissingObject;
    *out = nullptr;
    ole_file* f = storage->file;
    uint32_t length = 0;
    while (name[length] != 0 && length <= kOleMaxNameUnits)
        ++length;
    if (length == 0 || length > kOleMaxNameUnits)
        return kErrBadArgument;
    if (f->io.write == nullptr)
        return kErrNotImplemented;
    DropChildren(storage);
    if (f->dir_count == 0)
        return kErrOleNoDirectory;
    // The first unused entry, or a new directory sector.
    uint32_t index = kOleNoStream;
    const uint32_t total = DirEntryCount(f);
    for (uint32_t i = 0; i < total && index == kOleNoStream; ++i) {
        uint8_t bytes[kDirEntrySize];
        OSTX_TRY(ReadEntryBytes(f, i, bytes));
        if (bytes[kDirType] == kOleTypeUnused)
            index = i;
    }
    if (index == kOleNoStream) {
        uint32_t sector = 0;
        OSTX_TRY(AllocateSectors(f, false, f->dir_start, 1, &sector));
        uint8_t bytes[kOleSectorSize] = {};
        for (uint32_t e = 0; e < kEntriesPerDirSector; ++e) {
            put_le32(kOleNoStream, bytes + e * kDirEntrySize + kDirLeft);
            put_le32(kOleNoStream, bytes + e * kDirEntrySize + kDirRight);
            put_le32(kOleNoStream, bytes + e * kDirEntrySize + kDirChild);
        }
        OSTX_TRY(WriteSector(f, sector, bytes));
        OSTX_TRY(AppendDirSector(f, sector));
        index = total;
    }
    // Refuse a name that is taken before the entry is written.
    ole_dir_entry existing;
    ResultCode found = ole_find(storage, name, &existing);
    DropChildren(storage);
    if (found == 0)
        return kErrOleNameExists;
    if (found != kErrOleNotFound)
        return found;
    uint8_t bytes[kDirEntrySize] = {};
    for (uint32_t i = 0; i < length; ++i)
        put_le16(name[i], bytes + 2 * i);
    put_le16(uint16_t((length + 1) * 2), bytes + kDirNameLength);
    bytes[kDirType] = kOleTypeStream;
    bytes[kDirColour] = 1;
    put_le32(kOleNoStream, bytes + kDirLeft);
    put_le32(kOleNoStream, bytes + kDirRight);
    put_le32(kOleNoStream, bytes + kDirChild);
    put_le32(kOleEndOfChain, bytes + kDirStart);
    OSTX_TRY(WriteEntryBytes(f, index, bytes));
    ResultCode rc = LinkIntoTree(f, storage->entry, index);
    if (rc != 0) {
        // Not linked: give the entry back.
        uint8_t empty[kDirEntrySize] = {};
        (void)WriteEntryBytes(f, index, empty); // the link failure is the one to report
        return rc;
    }
    ole_dir_entry e;
    OSTX_TRY(ReadEntry(f, index, &e));
    return ole_open_stream(storage, &e, out);
}

ResultCode ole_delete_stream(ole_storage* storage, const uint16_t* name) {
    if (storage == nullptr || name == nullptr)
        return kErrMissingObject;
    ole_file* f = storage->file;
    if (f->io.write == nullptr)
        return kErrNotImplemented;
    ole_dir_entry victim;
    OSTX_TRY(ole_find(storage, name, &victim));
    if (victim.type != kOleTypeStream)
        return kErrOleNotStream;
    if (victim.start != kOleEndOfChain) {
        if (IsSmall(victim.size)) {
            if (victim.size > 0)
                OSTX_TRY(CutChain(f, true, victim.start, kOleFreeSector));
        } else {
            OSTX_TRY(CutChain(f, false, victim.start, kOleFreeSector));
        }
    }
    uint8_t empty[kDirEntrySize] = {};
    OSTX_TRY(WriteEntryBytes(f, victim.index, empty));
    // Rebuild the tree from the remaining children, in their listed order.
    const uint32_t count = storage->count;
    auto* rest = static_cast<uint32_t*>(Alloc(f, (count + 1) * sizeof(uint32_t)));
    if (rest == nullptr)
        return kErrNoMemory;
    uint32_t n = 0;
    for (uint32_t i = 0; i < count; ++i)
        if (storage->children[i] != victim.index)
            rest[n++] = storage->children[i];
    DropChildren(storage);
    ResultCode rc = 0;
    for (uint32_t i = 0; i < n && rc == 0; ++i) {
        ole_dir_entry e;
        rc = ReadEntry(f, rest[i], &e);
        if (rc == 0)
            rc = WriteLinks(f, rest[i], kOleNoStream, kOleNoStream, e.child);
    }
    ole_dir_entry self;
    if (rc == 0)
        rc = ReadEntry(f, storage->entry, &self);
    if (rc == 0)
        rc = WriteLinks(f, storage->entry, self.left, self.right, n > 0 ? rest[0] : kOleNoStream);
    for (uint32_t i = 1; i < n && rc == 0; ++i)
        rc = LinkIntoTree(f, storage->entry, rest[i]);
    Free(f, rest);
    return rc;
}

void ole_close_stream(ole_stream* stream) {
    if (stream == nullptr)
        return;
    Free(stream->file, stream);
}

uint32_t ole_get_stream_size(void* stream) {
    return stream == nullptr ? 0 : static_cast<ole_stream*>(stream)->size;
}

uint32_t ole_read_stream(void* ctx, void* buffer, uint32_t length, uint32_t offset,
                         ResultCode* error) {
    auto* st = static_cast<ole_stream*>(ctx);
    if (length == 0)
        return 0;
    if (st == nullptr || buffer == nullptr) {
        *error = kErrMissingObject;
        return 0;
    }
    st->pos = offset;
    if (offset >= st->size) {
        *error = kErrFileEnd;
        return 0;
    }
    const uint32_t wanted = length;
    if (length > st->size - offset)
        length = st->size - offset;
    auto* out = static_cast<uint8_t*>(buffer);
    if (IsSmall(st->size)) {
        std::memcpy(out, st->content + offset, length);
        st->pos = offset + length;
        if (length < wanted)
            *error = kErrFileEnd;
        return length;
    }
    ole_file* f = st->file;
    uint32_t done = 0;
    ResultCode rc = 0;
    while (done < length) {
        const uint32_t at = offset + done;
        uint32_t sector = 0;
        rc = LocateBlock(st, at / kOleSectorSize, &sector);
        if (rc != 0)
            break;
        // One read for the sectors that follow each other in the file.
        uint32_t runBytes = 0;
        rc = ExtendRun(st, at, sector, length - done, &runBytes);
        if (rc != 0)
            break;
        rc = ReadAt(f, SectorOffset(sector) + at % kOleSectorSize, out + done, runBytes);
        if (rc != 0)
            break;
        done += runBytes;
    }
    st->pos = offset + done;
    if (done < wanted)
        *error = rc != 0 ? rc : kErrFileEnd;
    return done;
}

uint32_t ole_write_stream(void* ctx, const void* data, uint32_t length, uint32_t offset,
                          ResultCode* error) {
    auto* st = static_cast<ole_stream*>(ctx);
    if (length == 0)
        return 0;
    if (st == nullptr || data == nullptr) {
        *error = kErrMissingObject;
        return 0;
    }
    st->pos = offset;
    if (uint64_t(offset) + length > 0xFFFFFFFFu) {
        *error = kErrOleTooLarge;
        return 0;
    }
    if (offset + length > st->size) {
        ResultCode rc = ole_change_stream_size(st, offset + length);
        if (rc != 0) {
            *error = rc;
            return 0;
        }
    }
    const auto* in = static_cast<const uint8_t*>(data);
    if (IsSmall(st->size)) {
        std::memcpy(st->content + offset, in, length);
        ResultCode rc = WriteMiniSectors(st, offset / kOleMiniSectorSize,
                                         (offset + length - 1) / kOleMiniSectorSize);
        if (rc != 0) {
            *error = rc;
            return 0;
        }
        st->pos = offset + length;
        return length;
    }
    uint32_t written = 0;
    ResultCode rc = WriteLarge(st, in, length, offset, &written);
    st->pos = offset + written;
    if (rc != 0)
        *error = rc;
    return written;
}

ResultCode ole_change_stream_size(void* ctx, uint32_t size) {
    auto* st = static_cast<ole_stream*>(ctx);
    if (st == nullptr)
        return kErrMissingObject;
    const uint32_t pos = st->pos;
    ResultCode rc = ChangeSize(st, size);
    // A table sector may be left to write after a failure part-way; the failure is reported
    // either way, so its own write result adds nothing.
    ResultCode flushed = FlushTables(st->file);
    st->pos = pos;
    return rc != 0 ? rc : flushed;
}

void ole_stream_io(ole_stream* stream, zuv_io* io) {
    io->read = ole_read_stream;
    io->write = ole_write_stream;
    io->get_size = ole_get_stream_size;
    io->change_size = ole_change_stream_size;
    io->get_base = nullptr;
    io->ctx = stream;
}

uint32_t ole_stream_entry_index(const ole_stream* stream) {
    return stream == nullptr ? kOleNoStream : stream->entry;
}

ResultCode ole_stream_file_run(ole_stream* st, uint32_t offset, uint32_t* file_offset,
                               uint32_t* length) {
    if (st == nullptr || file_offset == nullptr || length == nullptr)
        return kErrMissingObject;
    if (IsSmall(st->size) || offset >= st->size)
        return kErrBadArgument;
    uint32_t sector = 0;
    OSTX_TRY(LocateBlock(st, offset / kOleSectorSize, &sector));
    // The run is measured to the stream's last sector's end, whole sectors at a time.
    const uint32_t limit = CeilDiv(st->size, kOleSectorSize) * kOleSectorSize - offset;
    uint32_t run = 0;
    OSTX_TRY(ExtendRun(st, offset, sector, limit, &run));
    *file_offset = SectorOffset(sector) + offset % kOleSectorSize;
    *length = run;
    return 0;
}
