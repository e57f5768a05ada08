// What the compound-file reader and writer share: the records behind the handles, the file's
// tables as loaded at open, and the helpers both sides use. Not for use outside cfb-*.cpp.
#pragma once

#include <cstdint>
#include <new>
#include <vector>

#include "core/byte-order.h"
#include "core/cfb-names.h"
#include "core/cfb.h"
#include "core/handle.h"
#include "core/result.h"

class VFile;

namespace cfb {

constexpr uint32_t kSectorSize = 512;
constexpr uint32_t kMiniSectorSize = 64;
constexpr uint32_t kIdsPerSector = 128;   // 32-bit entries in a FAT or mini-FAT sector
constexpr uint32_t kEntrySize = 128;      // one directory entry
constexpr uint32_t kEntriesPerSector = 4; // directory entries per sector
constexpr uint32_t kHeaderDifat = 109;    // FAT sector numbers held in the header
constexpr uint32_t kDifatPerSector = 127; // FAT sector numbers per DIFAT sector (+1 link)
constexpr uint32_t kMiniCutoff = 4096;
constexpr uint32_t kMaxNameUnits = 31;

// Header offsets.
constexpr uint32_t kHdrMinorVersion = 0x18;
constexpr uint32_t kHdrMajorVersion = 0x1A;
constexpr uint32_t kHdrByteOrder = 0x1C;
constexpr uint32_t kHdrSectorShift = 0x1E;
constexpr uint32_t kHdrMiniSectorShift = 0x20;
constexpr uint32_t kHdrFatCount = 0x2C;
constexpr uint32_t kHdrFirstDir = 0x30;
constexpr uint32_t kHdrMiniCutoff = 0x38;
constexpr uint32_t kHdrFirstMiniFat = 0x3C;
constexpr uint32_t kHdrMiniFatCount = 0x40;
constexpr uint32_t kHdrFirstDifat = 0x44;
constexpr uint32_t kHdrDifatCount = 0x48;
constexpr uint32_t kHdrDifat = 0x4C;

// Directory entry offsets.
constexpr uint32_t kDirNameLength = 0x40;
constexpr uint32_t kDirType = 0x42;
constexpr uint32_t kDirColour = 0x43;
constexpr uint32_t kDirLeft = 0x44;
constexpr uint32_t kDirRight = 0x48;
constexpr uint32_t kDirChild = 0x4C;
constexpr uint32_t kDirStart = 0x74;
constexpr uint32_t kDirSize = 0x78;

constexpr uint8_t kRed = 0;
constexpr uint8_t kBlack = 1;

constexpr uint32_t kFileMagic = 0x4F4C4546;    // "OLEF"
constexpr uint32_t kStorageMagic = 0x4F4C4553; // "OLES"
constexpr uint32_t kStreamMagic = 0x4F4C4554;  // "OLET"

/// A chain loaded once and kept: the sector numbers in order, and why it stopped when it did
/// not end normally (0 when it ended with the end-of-chain marker).
struct Chain {
    std::vector<uint32_t> sectors;
    ResultCode stop = 0;
};

/// One open compound file, shared by the storages opened on it.
struct FileRec {
    uint32_t magic = kFileMagic;
    VFile* file = nullptr;
    unsigned long mode = 0;
    uint32_t firstDirSector = kOleEndOfChain;
    uint32_t miniCutoff = kMiniCutoff;
    uint32_t firstMiniFatSector = kOleEndOfChain;
    uint32_t miniFatSectorCount = 0;
    uint32_t firstDifatSector = kOleEndOfChain;
    uint16_t sectorShift = 9;
    uint16_t miniSectorShift = 6;
    /// Sectors present in the file (a partial last sector counts).
    uint32_t fileSectors = 0;
    /// The FAT sector numbers, in FAT order (the header's, then each DIFAT sector's).
    std::vector<uint32_t> difat;
    /// The DIFAT sectors in chain order.
    std::vector<uint32_t> difatSectors;
    /// The whole FAT: 128 entries per FAT sector.
    std::vector<uint32_t> fat;
    /// The directory's sectors in chain order.
    std::vector<uint32_t> dirChain;
    /// The mini FAT and the mini stream: loaded on first use, since a file whose mini tables
    /// are damaged can still serve its large streams.
    bool miniLoaded = false;
    Chain miniFatChain;
    std::vector<uint32_t> miniFat;
    Chain miniStream;
    uint32_t miniStreamStart = kOleEndOfChain;
    uint32_t miniStreamSize = 0;
    /// Storage handles open on this file (the root included).
    uint32_t storages = 0;
};

struct StorageRec {
    uint32_t magic = kStorageMagic;
    DHandleStruct* fileHandle = nullptr;
    uint32_t entry = 0;
    bool isRoot = false;
    bool listed = false;
    std::vector<uint32_t> children;
    std::vector<DHandleStruct*> streams; // open streams; null slots are free
    uint32_t childStorages = 0;
    DHandleStruct* parent = nullptr;
};

struct StreamRec {
    uint32_t magic = kStreamMagic;
    DHandleStruct* fileHandle = nullptr;
    uint8_t flags = 0;
    uint32_t entry = 0;
    DHandleStruct* storage = nullptr;
    uint32_t firstSector = kOleEndOfChain;
    uint32_t position = 0;
    /// The stream's chain (sectors or mini sectors) as far as reads have needed it, so that
    /// a read after any seek finds its sector at once instead of walking from the start.
    std::vector<uint32_t> chain;
    uint32_t size = 0;
    bool mini = false;
};

/// A directory entry as stored.
struct RawEntry {
    uint8_t bytes[kEntrySize];
};

FileRec* FileOf(DHandleStruct* h);
StorageRec* StorageOf(DHandleStruct* h);
StreamRec* StreamOf(DHandleStruct* h);

/// Handles holding a C++ record (constructed in the block, destroyed before the free).
template <class T> DHandleStruct* NewRecordHandle() {
    DHandleStruct* h = ZuvImplHandleNew(static_cast<int>(sizeof(T)));
    if (!h)
        return nullptr;
    new (ZuvImplHandleLock(h)) T();
    return h;
}
template <class T> void FreeRecordHandle(DHandleStruct* h) {
    if (!h)
        return;
    static_cast<T*>(h->block)->~T();
    ZuvImplHandleUnlock(h);
    ZuvImplHandleFree(h);
}

/// Reads exactly count bytes at offset; a short read is kErrOleShortRead.
OSTX_NODISCARD ResultCode ReadAt(FileRec* f, uint64_t offset, void* buffer, uint32_t count);
/// Reads up to count bytes at offset; *got says how many arrived (the end of the file is no
/// failure here).
OSTX_NODISCARD ResultCode ReadSome(FileRec* f, uint64_t offset, void* buffer, uint32_t count,
                                   uint32_t* got);
OSTX_NODISCARD ResultCode WriteAt(FileRec* f, uint64_t offset, const void* data, uint32_t count);
inline uint64_t SectorOffset(uint32_t sector) {
    return (uint64_t(sector) + 1) * kSectorSize;
}

/// The next sector after s in the FAT; damaged tables give kErrOleNotCompoundFile.
OSTX_NODISCARD ResultCode NextSector(const FileRec* f, uint32_t s, uint32_t* next);
/// Follows the chain from first through the FAT, at most limit sectors; a cycle, a bad
/// marker or an out-of-range number stops it with the code kept in the chain.
void LoadChain(const FileRec* f, const std::vector<uint32_t>& table, uint32_t first, uint32_t limit,
               Chain* out);
/// Loads the mini FAT and the mini stream's chain once.
OSTX_NODISCARD ResultCode EnsureMini(FileRec* f);

uint32_t DirEntryCount(const FileRec* f);
OSTX_NODISCARD ResultCode ReadEntry(FileRec* f, uint32_t index, RawEntry* e);
OSTX_NODISCARD ResultCode WriteEntry(FileRec* f, uint32_t index, const RawEntry& e);
void FillOleDir(const RawEntry& e, uint32_t index, DHandleStruct* storage, _oledir* out);
/// The UTF-16 name of a stored entry (the units before the terminator, at most 31).
uint32_t EntryName(const RawEntry& e, uint16_t* units);

/// Builds the storage's list of children (bounded, each entry at most once).
OSTX_NODISCARD ResultCode ListChildren(DHandleStruct* storage);

/// UTF-8 (or, failing that, Latin-1) text to UTF-16 units; false when longer than max.
bool NameToUnits(const char* name, uint16_t* units, uint32_t* count, uint32_t max);

} // namespace cfb
