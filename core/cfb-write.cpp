// Compound files, write side: creating an empty file, adding a stream from a VFile and
// deleting one ([MS-CFB], version 3). Every change is written through at once.
//
// The in-memory FAT and mini FAT loaded at open are kept in step with the file: each change
// is made in memory and the table sectors it touched are written back before the call ends.
// Sectors given up by a deleted stream are zeroed, so that its contents do not survive in the
// file. A storage's directory tree is rebuilt as a balanced red-black tree on every add and
// delete, so that any reader that searches it finds every entry.
#include <algorithm>
#include <cstring>
#include <set>

#include "core/cfb-imp.h"
#include "core/cfb.h"
#include "core/vfile.h"

namespace cfb {

ResultCode WriteAt(FileRec* f, uint64_t offset, const void* data, uint32_t count) {
    const uint64_t end = offset + count;
    if (end > UINT32_MAX)
        return kErrOleNoFreeSector; // a VFile cannot address more
    // Seeking past the end grows a writable file with zero bytes.
    OSTX_TRY(f->file->Seek(static_cast<unsigned>(offset)));
    OSTX_TRY(f->file->Write(count, data));
    if (end > kSectorSize) {
        const uint32_t sectors =
            static_cast<uint32_t>((end - kSectorSize + kSectorSize - 1) / kSectorSize);
        f->fileSectors = std::max(f->fileSectors, sectors);
    }
    return 0;
}

ResultCode WriteEntry(FileRec* f, uint32_t index, const RawEntry& e) {
    if (index >= DirEntryCount(f))
        return kErrOleNotCompoundFile;
    return WriteAt(f,
                   SectorOffset(f->dirChain[index / kEntriesPerSector]) +
                       (index % kEntriesPerSector) * kEntrySize,
                   e.bytes, kEntrySize);
}

namespace {

const uint8_t kZeroSector[kSectorSize] = {};

/// An unused directory entry as other readers expect it: zeros, with no siblings or child.
RawEntry UnusedEntry() {
    RawEntry e;
    std::memset(e.bytes, 0, kEntrySize);
    put_le32(kOleNoStream, e.bytes + kDirLeft);
    put_le32(kOleNoStream, e.bytes + kDirRight);
    put_le32(kOleNoStream, e.bytes + kDirChild);
    return e;
}

ResultCode WriteTableSector(FileRec* f, uint32_t sector, const std::vector<uint32_t>& table,
                            uint32_t tableIndex) {
    uint8_t data[kSectorSize];
    for (uint32_t j = 0; j < kIdsPerSector; ++j)
        put_le32(table[tableIndex * kIdsPerSector + j], data + 4 * j);
    return WriteAt(f, SectorOffset(sector), data, kSectorSize);
}

ResultCode FlushFat(FileRec* f, const std::set<uint32_t>& dirty) {
    for (uint32_t i : dirty)
        OSTX_TRY(WriteTableSector(f, f->difat[i], f->fat, i));
    return 0;
}

ResultCode FlushMiniFat(FileRec* f, const std::set<uint32_t>& dirty) {
    for (uint32_t i : dirty)
        OSTX_TRY(WriteTableSector(f, f->miniFatChain.sectors[i], f->miniFat, i));
    return 0;
}

ResultCode WriteDifatSector(FileRec* f, uint32_t j) {
    uint8_t data[kSectorSize];
    for (uint32_t k = 0; k < kDifatPerSector; ++k) {
        const size_t i = kHeaderDifat + size_t(j) * kDifatPerSector + k;
        put_le32(i < f->difat.size() ? f->difat[i] : kOleFreeSector, data + 4 * k);
    }
    const uint32_t next = j + 1 < f->difatSectors.size() ? f->difatSectors[j + 1] : kOleEndOfChain;
    put_le32(next, data + 4 * kDifatPerSector);
    return WriteAt(f, SectorOffset(f->difatSectors[j]), data, kSectorSize);
}

ResultCode WriteHeaderTables(FileRec* f) {
    uint8_t hdr[kSectorSize];
    OSTX_TRY(ReadAt(f, 0, hdr, kSectorSize));
    put_le32(static_cast<uint32_t>(f->difat.size()), hdr + kHdrFatCount);
    for (uint32_t i = 0; i < kHeaderDifat; ++i)
        put_le32(i < f->difat.size() ? f->difat[i] : kOleFreeSector, hdr + kHdrDifat + 4 * i);
    put_le32(f->difatSectors.empty() ? kOleEndOfChain : f->difatSectors[0], hdr + kHdrFirstDifat);
    put_le32(static_cast<uint32_t>(f->difatSectors.size()), hdr + kHdrDifatCount);
    // The mini FAT's place is kept in the file record from open on, whether or not its chain
    // has been loaded: a file grown before its mini stream was touched keeps its mini FAT.
    put_le32(f->firstMiniFatSector, hdr + kHdrFirstMiniFat);
    put_le32(f->miniFatSectorCount, hdr + kHdrMiniFatCount);
    return WriteAt(f, 0, hdr, kSectorSize);
}

/// Adds one FAT sector. FAT sector c goes to sector c * 128, the first sector it describes,
/// which no existing chain can use; when the DIFAT is full, a DIFAT sector goes right behind
/// it.
ResultCode GrowFat(FileRec* f) {
    const uint32_t c = static_cast<uint32_t>(f->difat.size());
    const uint64_t place = uint64_t(c) * kIdsPerSector;
    if (place + 2 >= (UINT32_MAX / kSectorSize))
        return kErrOleNoFreeSector;
    const uint32_t fatSector = static_cast<uint32_t>(place);
    f->fat.resize(size_t(c + 1) * kIdsPerSector, kOleFreeSector);
    f->fat[fatSector] = kOleFatSector;
    f->difat.push_back(fatSector);
    const bool needDifat =
        c >= kHeaderDifat + kDifatPerSector * static_cast<uint32_t>(f->difatSectors.size());
    if (needDifat) {
        f->fat[fatSector + 1] = kOleDifatSector;
        f->difatSectors.push_back(fatSector + 1);
        if (f->difatSectors.size() > 1) // the old last one now links to the new one
            OSTX_TRY(WriteDifatSector(f, static_cast<uint32_t>(f->difatSectors.size() - 2)));
    }
    OSTX_TRY(WriteTableSector(f, fatSector, f->fat, c));
    if (c >= kHeaderDifat)
        OSTX_TRY(WriteDifatSector(f, (c - kHeaderDifat) / kDifatPerSector));
    return WriteHeaderTables(f);
}

/// Allocates n sectors first-fit from the lowest number, linked behind `last` (the end of an
/// existing chain) or as a new chain whose first sector is reported.
ResultCode Allocate(FileRec* f, uint32_t n, uint32_t last, uint32_t* first) {
    *first = kOleEndOfChain;
    if (n == 0)
        return 0;
    uint32_t free = 0;
    for (uint32_t v : f->fat) {
        if (v == kOleFreeSector && ++free == n)
            break;
    }
    while (free < n) {
        const size_t before = f->fat.size();
        OSTX_TRY(GrowFat(f));
        for (size_t s = before; s < f->fat.size(); ++s)
            free += f->fat[s] == kOleFreeSector;
    }
    std::set<uint32_t> dirty;
    uint32_t prev = last;
    uint32_t taken = 0;
    for (uint32_t s = 0; s < f->fat.size() && taken < n; ++s) {
        if (f->fat[s] != kOleFreeSector)
            continue;
        f->fat[s] = kOleEndOfChain;
        dirty.insert(s / kIdsPerSector);
        if (prev != kOleEndOfChain) {
            f->fat[prev] = s;
            dirty.insert(prev / kIdsPerSector);
        } else {
            *first = s;
        }
        if (*first == kOleEndOfChain)
            *first = s;
        prev = s;
        ++taken;
    }
    OSTX_TRY(FlushFat(f, dirty));
    return taken == n ? 0 : kErrOleNoFreeSector;
}

/// Frees a chain of the FAT, zeroing each sector that lies in the file. Consecutive sectors are
/// zeroed together: a stream's chain is mostly one run, and one write per sector would make
/// replacing a large stream cost thousands of calls.
ResultCode FreeChain(FileRec* f, uint32_t firstSector) {
    constexpr uint32_t kZeroRunSectors = 64;
    static const uint8_t kZeroRun[kZeroRunSectors * kSectorSize] = {};
    Chain chain;
    LoadChain(f, f->fat, firstSector, f->fileSectors, &chain);
    std::set<uint32_t> dirty;
    const std::vector<uint32_t>& sectors = chain.sectors;
    for (size_t i = 0; i < sectors.size();) {
        size_t run = 1;
        while (i + run < sectors.size() && run < kZeroRunSectors &&
               sectors[i + run] == sectors[i] + run)
            ++run;
        for (size_t k = i; k < i + run; ++k) {
            f->fat[sectors[k]] = kOleFreeSector;
            dirty.insert(sectors[k] / kIdsPerSector);
        }
        // Only the part of the run inside the file is written: zeroing never grows the file.
        const uint32_t inFile =
            sectors[i] >= f->fileSectors
                ? 0
                : std::min<uint32_t>(uint32_t(run), f->fileSectors - sectors[i]);
        if (inFile > 0)
            OSTX_TRY(WriteAt(f, SectorOffset(sectors[i]), kZeroRun, inFile * kSectorSize));
        i += run;
    }
    return FlushFat(f, dirty);
}

ResultCode WriteRootMini(FileRec* f) {
    RawEntry root;
    OSTX_TRY(ReadEntry(f, 0, &root));
    put_le32(f->miniStreamStart, root.bytes + kDirStart);
    put_le32(f->miniStreamSize, root.bytes + kDirSize);
    return WriteEntry(f, 0, root);
}

ResultCode MiniSectorOffset(FileRec* f, uint32_t m, uint64_t* offset) {
    const uint32_t holder = m / (kSectorSize / kMiniSectorSize);
    if (holder >= f->miniStream.sectors.size())
        return kErrOleChainTooShort;
    *offset = SectorOffset(f->miniStream.sectors[holder]) +
              (m % (kSectorSize / kMiniSectorSize)) * kMiniSectorSize;
    return 0;
}

/// Frees a chain of the mini FAT, zeroing its mini sectors.
ResultCode FreeMiniChain(FileRec* f, uint32_t firstSector) {
    OSTX_TRY(EnsureMini(f));
    Chain chain;
    LoadChain(f, f->miniFat, firstSector, static_cast<uint32_t>(f->miniFat.size()), &chain);
    std::set<uint32_t> dirty;
    for (uint32_t m : chain.sectors) {
        f->miniFat[m] = kOleFreeSector;
        dirty.insert(m / kIdsPerSector);
        uint64_t at = 0;
        if (MiniSectorOffset(f, m, &at) == 0)
            OSTX_TRY(WriteAt(f, at, kZeroSector, kMiniSectorSize));
    }
    return FlushMiniFat(f, dirty);
}

/// Writes size bytes of source (at its position) into the mini stream as a new mini chain.
ResultCode WriteMiniStream(FileRec* f, VFile* source, uint32_t size, uint32_t* first) {
    *first = kOleEndOfChain;
    OSTX_TRY(EnsureMini(f));
    // Tables that could not be read whole cannot be extended safely.
    if (f->miniFatChain.stop)
        return f->miniFatChain.stop;
    if (f->miniStream.stop)
        return f->miniStream.stop;
    const uint32_t n = (size + kMiniSectorSize - 1) / kMiniSectorSize;
    uint32_t free = 0;
    for (uint32_t v : f->miniFat)
        free += v == kOleFreeSector;
    while (free < n) {
        const uint32_t last =
            f->miniFatChain.sectors.empty() ? kOleEndOfChain : f->miniFatChain.sectors.back();
        uint32_t added = 0;
        OSTX_TRY(Allocate(f, 1, last, &added));
        if (last != kOleEndOfChain)
            added = f->fat[last];
        f->miniFatChain.sectors.push_back(added);
        f->firstMiniFatSector = f->miniFatChain.sectors.front();
        f->miniFatSectorCount = static_cast<uint32_t>(f->miniFatChain.sectors.size());
        f->miniFat.resize(f->miniFat.size() + kIdsPerSector, kOleFreeSector);
        OSTX_TRY(WriteTableSector(f, added, f->miniFat,
                                  static_cast<uint32_t>(f->miniFatChain.sectors.size() - 1)));
        OSTX_TRY(WriteHeaderTables(f));
        free += kIdsPerSector;
    }
    std::set<uint32_t> dirty;
    std::vector<uint32_t> chain;
    uint32_t prev = kOleEndOfChain;
    for (uint32_t m = 0; m < f->miniFat.size() && chain.size() < n; ++m) {
        if (f->miniFat[m] != kOleFreeSector)
            continue;
        f->miniFat[m] = kOleEndOfChain;
        dirty.insert(m / kIdsPerSector);
        if (prev != kOleEndOfChain) {
            f->miniFat[prev] = m;
            dirty.insert(prev / kIdsPerSector);
        }
        prev = m;
        chain.push_back(m);
    }
    OSTX_TRY(FlushMiniFat(f, dirty));

    uint8_t block[kMiniSectorSize];
    uint32_t remaining = size;
    for (uint32_t m : chain) {
        const uint32_t holder = m / (kSectorSize / kMiniSectorSize);
        if (holder >= f->miniStream.sectors.size()) {
            // Grow the mini stream's chain; its new sectors start out zeroed.
            const uint32_t need = holder + 1 - static_cast<uint32_t>(f->miniStream.sectors.size());
            const uint32_t last =
                f->miniStream.sectors.empty() ? kOleEndOfChain : f->miniStream.sectors.back();
            uint32_t start = 0;
            OSTX_TRY(Allocate(f, need, last, &start));
            if (last == kOleEndOfChain)
                f->miniStreamStart = start;
            Chain grown;
            LoadChain(f, f->fat, f->miniStreamStart, static_cast<uint32_t>(f->fat.size()), &grown);
            if (grown.stop)
                return grown.stop;
            for (size_t i = f->miniStream.sectors.size(); i < grown.sectors.size(); ++i)
                OSTX_TRY(WriteAt(f, SectorOffset(grown.sectors[i]), kZeroSector, kSectorSize));
            f->miniStream.sectors = std::move(grown.sectors);
        }
        const uint32_t take = std::min(remaining, kMiniSectorSize);
        std::memset(block, 0, sizeof block);
        unsigned got = 0;
        OSTX_TRY(source->Read(take, block, &got));
        remaining -= take;
        uint64_t at = 0;
        OSTX_TRY(MiniSectorOffset(f, m, &at));
        OSTX_TRY(WriteAt(f, at, block, kMiniSectorSize));
        if (f->miniStreamSize < (m + 1) * kMiniSectorSize) {
            f->miniStreamSize = (m + 1) * kMiniSectorSize;
            OSTX_TRY(WriteRootMini(f));
        }
    }
    if (!chain.empty() && f->miniStreamStart != kOleEndOfChain)
        OSTX_TRY(WriteRootMini(f));
    *first = chain.empty() ? kOleEndOfChain : chain.front();
    return 0;
}

/// Writes size bytes of source (at its position) into a new chain of whole sectors, one file
/// write per run of consecutive sectors (at most 68 sectors at a time).
ResultCode WriteLargeStream(FileRec* f, VFile* source, uint32_t size, uint32_t* first) {
    const uint32_t n = (size + kSectorSize - 1) / kSectorSize;
    OSTX_TRY(Allocate(f, n, kOleEndOfChain, first));
    Chain chain;
    LoadChain(f, f->fat, *first, n, &chain);
    if (chain.stop || chain.sectors.size() != n)
        return kErrOleNotCompoundFile;
    constexpr uint32_t kRunSectors = 68;
    std::vector<uint8_t> buffer(kRunSectors * kSectorSize);
    uint32_t remaining = size;
    for (size_t i = 0; i < chain.sectors.size();) {
        size_t run = 1;
        while (i + run < chain.sectors.size() && run < kRunSectors &&
               chain.sectors[i + run] == chain.sectors[i] + run)
            ++run;
        const uint32_t bytes =
            std::min<uint32_t>(remaining, static_cast<uint32_t>(run * kSectorSize));
        std::memset(buffer.data(), 0, run * kSectorSize);
        OSTX_TRY(source->Read(bytes, buffer.data()));
        OSTX_TRY(WriteAt(f, SectorOffset(chain.sectors[i]), buffer.data(),
                         static_cast<uint32_t>(run * kSectorSize)));
        remaining -= bytes;
        i += run;
    }
    return 0;
}

/// Rewrites the storage's directory tree over `children` as a balanced binary search tree in
/// the directory's name order, coloured as a valid red-black tree: the levels that are full
/// are black, the nodes of a partial last level red.
ResultCode WriteTree(FileRec* f, uint32_t storageEntry, std::vector<uint32_t> children) {
    struct Node {
        uint32_t index;
        uint16_t name[kMaxNameUnits];
        uint32_t length;
        RawEntry entry;
    };
    std::vector<Node> nodes(children.size());
    for (size_t i = 0; i < children.size(); ++i) {
        nodes[i].index = children[i];
        OSTX_TRY(ReadEntry(f, children[i], &nodes[i].entry));
        nodes[i].length = EntryName(nodes[i].entry, nodes[i].name);
    }
    std::sort(nodes.begin(), nodes.end(), [](const Node& a, const Node& b) {
        return CompareNames(a.name, a.length, b.name, b.length) < 0;
    });
    uint32_t fullLevels = 0;
    while ((uint64_t(1) << (fullLevels + 1)) - 1 <= nodes.size())
        ++fullLevels;
    struct Builder {
        std::vector<Node>& nodes;
        uint32_t redDepth;
        uint32_t Build(size_t lo, size_t hi, uint32_t depth) {
            if (lo >= hi)
                return kOleNoStream;
            const size_t mid = lo + (hi - lo) / 2;
            RawEntry& e = nodes[mid].entry;
            put_le32(Build(lo, mid, depth + 1), e.bytes + kDirLeft);
            put_le32(Build(mid + 1, hi, depth + 1), e.bytes + kDirRight);
            e.bytes[kDirColour] = depth == redDepth ? kRed : kBlack;
            return nodes[mid].index;
        }
    } builder{nodes, fullLevels};
    const uint32_t top = builder.Build(0, nodes.size(), 0);
    for (const Node& n : nodes)
        OSTX_TRY(WriteEntry(f, n.index, n.entry));
    RawEntry own;
    OSTX_TRY(ReadEntry(f, storageEntry, &own));
    put_le32(top, own.bytes + kDirChild);
    return WriteEntry(f, storageEntry, own);
}

bool IsValidName(const uint16_t* units, uint32_t n) {
    if (n == 0)
        return false;
    for (uint32_t i = 0; i < n; ++i) {
        const uint16_t c = units[i];
        if (c == 0 || c == '/' || c == '\\' || c == ':' || c == '!')
            return false;
    }
    return true;
}

} // namespace

} // namespace cfb

using namespace cfb;

ResultCode OleCreateDocFile(VFile* file, DHandleStruct** storage) {
    if (!file || !storage)
        return kErrBadArgument;
    *storage = nullptr;
    std::vector<uint8_t> image(3 * kSectorSize, 0);
    uint8_t* hdr = image.data();
    const uint8_t signature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
    std::memcpy(hdr, signature, 8);
    put_le16(0x003E, hdr + kHdrMinorVersion);
    put_le16(3, hdr + kHdrMajorVersion);
    put_le16(static_cast<uint16_t>(0xFFFE), hdr + kHdrByteOrder);
    put_le16(9, hdr + kHdrSectorShift);
    put_le16(6, hdr + kHdrMiniSectorShift);
    put_le32(1, hdr + kHdrFatCount);
    put_le32(1, hdr + kHdrFirstDir);
    put_le32(kMiniCutoff, hdr + kHdrMiniCutoff);
    put_le32(kOleEndOfChain, hdr + kHdrFirstMiniFat);
    put_le32(kOleEndOfChain, hdr + kHdrFirstDifat);
    put_le32(0, hdr + kHdrDifat);
    for (uint32_t i = 1; i < kHeaderDifat; ++i)
        put_le32(kOleFreeSector, hdr + kHdrDifat + 4 * i);

    uint8_t* fat = image.data() + kSectorSize;
    put_le32(kOleFatSector, fat);
    put_le32(kOleEndOfChain, fat + 4);
    for (uint32_t j = 2; j < kIdsPerSector; ++j)
        put_le32(kOleFreeSector, fat + 4 * j);

    uint8_t* dir = image.data() + 2 * kSectorSize;
    for (uint32_t i = 0; i < kEntriesPerSector; ++i) {
        RawEntry e = UnusedEntry();
        if (i == 0) {
            const char* rootName = "Root Entry";
            for (uint32_t k = 0; rootName[k]; ++k)
                e.bytes[2 * k] = static_cast<uint8_t>(rootName[k]);
            put_le16(22, e.bytes + kDirNameLength);
            e.bytes[kDirType] = kOleTypeRoot;
            e.bytes[kDirColour] = kRed;
            put_le32(kOleEndOfChain, e.bytes + kDirStart);
        }
        std::memcpy(dir + i * kEntrySize, e.bytes, kEntrySize);
    }
    OSTX_TRY(file->Write(static_cast<unsigned>(image.size()), image.data()));
    unsigned size = 0;
    OSTX_TRY(file->GetFileSize(&size));
    if (size > image.size())
        OSTX_TRY(file->SetFileSize(static_cast<unsigned>(image.size())));
    OSTX_TRY(file->Close());
    return OleOpenDocFile(file, kOleModeReadWrite, storage);
}

ResultCode OleCreateStream(DHandleStruct* storage, const char* name, VFile* source) {
    StorageRec* st = StorageOf(storage);
    if (!st || !name || !source)
        return kErrBadArgument;
    FileRec* f = FileOf(st->fileHandle);
    if (f->mode != kOleModeReadWrite)
        return kErrOleBadMode;
    uint16_t units[kMaxNameUnits];
    uint32_t length = 0;
    if (!NameToUnits(name, units, &length, kMaxNameUnits) || !IsValidName(units, length))
        return kErrBadArgument;
    if (f->dirChain.empty())
        return kErrOleNoDirectory;
    bool open = false;
    (void)source->IsOpen(&open); // fails only for a null out-pointer
    if (!open)
        return kErrBadArgument;

    st->listed = false;
    OSTX_TRY(ListChildren(storage));
    const std::vector<uint32_t> children = st->children;
    for (uint32_t index : children) {
        RawEntry e;
        OSTX_TRY(ReadEntry(f, index, &e));
        uint16_t other[kMaxNameUnits];
        const uint32_t n = EntryName(e, other);
        if (e.bytes[kDirType] != kOleTypeUnused && CompareNames(units, length, other, n) == 0)
            return kErrOleNameExists;
    }

    // A free directory entry: the first unused one that no tree of this storage holds, or
    // a new directory sector.
    uint32_t slot = kOleNoStream;
    for (uint32_t i = 1; i < DirEntryCount(f) && slot == kOleNoStream; ++i) {
        RawEntry e;
        OSTX_TRY(ReadEntry(f, i, &e));
        if (e.bytes[kDirType] == kOleTypeUnused &&
            std::find(children.begin(), children.end(), i) == children.end())
            slot = i;
    }
    if (slot == kOleNoStream) {
        uint32_t added = 0;
        const uint32_t last = f->dirChain.back();
        OSTX_TRY(Allocate(f, 1, last, &added));
        added = f->fat[last];
        uint8_t sector[kSectorSize];
        const RawEntry unused = UnusedEntry();
        for (uint32_t i = 0; i < kEntriesPerSector; ++i)
            std::memcpy(sector + i * kEntrySize, unused.bytes, kEntrySize);
        OSTX_TRY(WriteAt(f, SectorOffset(added), sector, kSectorSize));
        slot = DirEntryCount(f);
        f->dirChain.push_back(added);
    }

    // The data first, then the entry, then the tree: a failure part-way leaves at worst
    // unreachable sectors, never an entry pointing at half-written data.
    unsigned size = 0;
    OSTX_TRY(source->GetFileSize(&size));
    OSTX_TRY(source->Seek(0u));
    uint32_t first = kOleEndOfChain;
    if (size >= f->miniCutoff)
        OSTX_TRY(WriteLargeStream(f, source, size, &first));
    else if (size > 0)
        OSTX_TRY(WriteMiniStream(f, source, size, &first));

    RawEntry e = UnusedEntry();
    for (uint32_t i = 0; i < length; ++i)
        put_le16(static_cast<uint16_t>(units[i]), e.bytes + 2 * i);
    put_le16(static_cast<uint16_t>((length + 1) * 2), e.bytes + kDirNameLength);
    e.bytes[kDirType] = kOleTypeStream;
    e.bytes[kDirColour] = kBlack;
    put_le32(first, e.bytes + kDirStart);
    put_le32(size, e.bytes + kDirSize);
    OSTX_TRY(WriteEntry(f, slot, e));

    std::vector<uint32_t> all = children;
    all.push_back(slot);
    ResultCode rc = WriteTree(f, st->entry, all);
    st->listed = false;
    return rc;
}

ResultCode OleDeleteStream(DHandleStruct* storage, const char* name) {
    StorageRec* st = StorageOf(storage);
    if (!st || !name)
        return kErrBadArgument;
    FileRec* f = FileOf(st->fileHandle);
    if (f->mode != kOleModeReadWrite)
        return kErrOleBadMode;
    _oledir entry;
    OSTX_TRY(OleFindStream(storage, name, &entry));
    // Deleting a storage would orphan everything below it.
    if (entry.type != kOleTypeStream)
        return kErrOleNotStream;
    for (DHandleStruct* h : st->streams) {
        if (StreamRec* s = StreamOf(h); s && s->entry == entry.index)
            return kErrOleUnsupported;
    }
    if (entry.size >= f->miniCutoff)
        OSTX_TRY(FreeChain(f, entry.firstSector));
    else if (entry.size > 0)
        OSTX_TRY(FreeMiniChain(f, entry.firstSector));
    OSTX_TRY(WriteEntry(f, entry.index, UnusedEntry()));
    std::vector<uint32_t> rest;
    for (uint32_t i : st->children) {
        if (i != entry.index)
            rest.push_back(i);
    }
    ResultCode rc = WriteTree(f, st->entry, rest);
    st->listed = false;
    return rc;
}
