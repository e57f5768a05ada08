// Compound files, read side: recognising, opening, listing and finding entries, and reading
// and seeking streams ([MS-CFB], version 3).
//
// Everything the file says about its own structure is checked before use: chains are walked
// at most as many steps as the file has sectors, each directory entry is visited once per
// listing, and no table is larger than the sectors it was read from.
#include <algorithm>
#include <cstring>

#include "core/cfb-imp.h"
#include "core/cfb.h"
#include "core/vfile.h"

namespace cfb {

namespace {

const uint8_t kSignature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};

bool EndsTable(uint32_t s) {
    return s == kOleEndOfChain || s == kOleFreeSector;
}

} // namespace

FileRec* FileOf(DHandleStruct* h) {
    if (!h || !h->block || h->size < sizeof(FileRec))
        return nullptr;
    auto* r = static_cast<FileRec*>(h->block);
    return r->magic == kFileMagic ? r : nullptr;
}

StorageRec* StorageOf(DHandleStruct* h) {
    if (!h || !h->block || h->size < sizeof(StorageRec))
        return nullptr;
    auto* r = static_cast<StorageRec*>(h->block);
    return r->magic == kStorageMagic ? r : nullptr;
}

StreamRec* StreamOf(DHandleStruct* h) {
    if (!h || !h->block || h->size < sizeof(StreamRec))
        return nullptr;
    auto* r = static_cast<StreamRec*>(h->block);
    return r->magic == kStreamMagic ? r : nullptr;
}

ResultCode ReadSome(FileRec* f, uint64_t offset, void* buffer, uint32_t count, uint32_t* got) {
    *got = 0;
    unsigned size = 0;
    OSTX_TRY(f->file->GetFileSize(&size));
    if (offset >= size)
        return 0;
    OSTX_TRY(f->file->Seek(static_cast<unsigned>(offset)));
    unsigned n = 0;
    ResultCode rc = f->file->Read(count, buffer, &n);
    *got = n;
    // Only the file's own end excuses a short read. The file layer also reports a failed
    // native seek as its end: bytes missing before the size it knows are a failure, else
    // a directory entry could silently drop out of a listing (and out of the tree rewritten
    // from it).
    const uint64_t expected = std::min<uint64_t>(count, size - offset);
    if (rc == kErrFileEnd && n >= expected)
        return 0;
    return rc;
}

ResultCode ReadAt(FileRec* f, uint64_t offset, void* buffer, uint32_t count) {
    uint32_t got = 0;
    OSTX_TRY(ReadSome(f, offset, buffer, count, &got));
    return got == count ? 0 : kErrOleShortRead;
}

ResultCode NextSector(const FileRec* f, uint32_t s, uint32_t* next) {
    if (s >= f->fat.size())
        return kErrOleNotCompoundFile;
    *next = f->fat[s];
    return 0;
}

void LoadChain(const FileRec*, const std::vector<uint32_t>& table, uint32_t first, uint32_t limit,
               Chain* out) {
    out->sectors.clear();
    out->stop = 0;
    uint32_t s = first;
    while (s != kOleEndOfChain) {
        // Markers (free, FAT, DIFAT) and numbers beyond the table are damage; so is a chain
        // longer than the space it could occupy, which is how a cycle shows.
        if (s >= table.size() || out->sectors.size() >= limit) {
            out->stop = kErrOleNotCompoundFile;
            return;
        }
        out->sectors.push_back(s);
        s = table[s];
    }
}

ResultCode EnsureMini(FileRec* f) {
    if (f->miniLoaded)
        return 0;
    f->miniLoaded = true;
    f->miniFat.clear();
    LoadChain(f, f->fat, f->firstMiniFatSector, f->fileSectors, &f->miniFatChain);
    uint8_t sector[kSectorSize];
    for (size_t i = 0; i < f->miniFatChain.sectors.size(); ++i) {
        ResultCode rc = ReadAt(f, SectorOffset(f->miniFatChain.sectors[i]), sector, kSectorSize);
        if (rc && rc != kErrOleShortRead) {
            // A failing read is no damage of the file: nothing is kept, and the next use
            // tries again.
            f->miniLoaded = false;
            f->miniFat.clear();
            f->miniFatChain = Chain();
            return rc;
        }
        if (rc) {
            f->miniFatChain.sectors.resize(i);
            f->miniFatChain.stop = rc;
            break;
        }
        ByteReader ids(sector, kSectorSize);
        for (uint32_t j = 0; j < kIdsPerSector; ++j)
            f->miniFat.push_back(ids.U32LE());
    }
    LoadChain(f, f->fat, f->miniStreamStart, f->fileSectors, &f->miniStream);
    return 0;
}

uint32_t DirEntryCount(const FileRec* f) {
    return static_cast<uint32_t>(f->dirChain.size()) * kEntriesPerSector;
}

ResultCode ReadEntry(FileRec* f, uint32_t index, RawEntry* e) {
    if (index >= DirEntryCount(f))
        return kErrOleNotCompoundFile;
    uint32_t sector = f->dirChain[index / kEntriesPerSector];
    ResultCode rc = ReadAt(f, SectorOffset(sector) + (index % kEntriesPerSector) * kEntrySize,
                           e->bytes, kEntrySize);
    return rc == kErrOleShortRead ? kErrOleNotCompoundFile : rc;
}

uint32_t EntryName(const RawEntry& e, uint16_t* units) {
    uint32_t bytes = get_ule16(e.bytes + kDirNameLength);
    uint32_t n = 0;
    if (bytes >= 2 && bytes <= 64) {
        n = bytes / 2 - 1;
    } else if (bytes > 64) {
        n = kMaxNameUnits;
    } else {
        // No usable length: the name runs to its terminator.
        while (n < kMaxNameUnits && get_ule16(e.bytes + 2 * n))
            ++n;
    }
    // A terminator inside the recorded length ends the name there.
    for (uint32_t i = 0; i < n; ++i) {
        units[i] = get_ule16(e.bytes + 2 * i);
        if (units[i] == 0)
            return i;
    }
    return n;
}

void FillOleDir(const RawEntry& e, uint32_t index, DHandleStruct* storage, _oledir* out) {
    std::memset(out, 0, sizeof(*out));
    out->wideLength = EntryName(e, out->wideName);
    uint32_t i = 0;
    for (; i < out->wideLength && out->wideName[i]; ++i)
        out->name[i] = static_cast<char>(out->wideName[i] & 0xFF);
    out->name[i] = 0;
    out->type = e.bytes[kDirType];
    out->colour = e.bytes[kDirColour];
    out->left = get_ule32(e.bytes + kDirLeft);
    out->right = get_ule32(e.bytes + kDirRight);
    out->child = get_ule32(e.bytes + kDirChild);
    out->firstSector = get_ule32(e.bytes + kDirStart);
    out->size = get_ule32(e.bytes + kDirSize); // version 3: the high size word is not part of it
    out->index = index;
    out->storage = storage;
}

ResultCode ListChildren(DHandleStruct* storage) {
    StorageRec* st = StorageOf(storage);
    FileRec* f = FileOf(st->fileHandle);
    if (st->listed)
        return 0;
    st->children.clear();
    RawEntry own;
    OSTX_TRY(ReadEntry(f, st->entry, &own));
    const uint32_t n = DirEntryCount(f);
    // Each entry is listed at most once, and never the root, the storage itself or one of
    // the storages it was opened through, so that a tree that points back into itself or up
    // to an ancestor ends.
    std::vector<bool> seen(n, false);
    seen[0] = true;
    seen[st->entry] = true;
    for (StorageRec* up = StorageOf(st->parent); up; up = StorageOf(up->parent))
        seen[up->entry] = true;
    std::vector<uint32_t> todo{get_ule32(own.bytes + kDirChild)};
    while (!todo.empty()) {
        uint32_t i = todo.back();
        todo.pop_back();
        if (i >= n || seen[i])
            continue;
        seen[i] = true;
        // An entry that the file does not hold whole (a cut-off last directory sector) is
        // left out like one whose index is out of range.
        RawEntry e;
        ResultCode rc = ReadEntry(f, i, &e);
        if (rc == kErrOleNotCompoundFile)
            continue;
        OSTX_TRY(rc);
        st->children.push_back(i);
        todo.push_back(get_ule32(e.bytes + kDirRight));
        todo.push_back(get_ule32(e.bytes + kDirLeft));
    }
    st->listed = true;
    return 0;
}

namespace {

/// Reads a caller's entry again from the file (the caller's copy may be stale or made up),
/// once it is known to be one of the storage's children; not found otherwise.
ResultCode ReadChildEntry(DHandleStruct* storage, const _oledir* entry, RawEntry* e) {
    if (entry->storage != storage)
        return kErrOleNotFound;
    OSTX_TRY(ListChildren(storage));
    StorageRec* st = StorageOf(storage);
    if (std::find(st->children.begin(), st->children.end(), entry->index) == st->children.end())
        return kErrOleNotFound;
    return ReadEntry(FileOf(st->fileHandle), entry->index, e);
}

} // namespace

bool NameToUnits(const char* name, uint16_t* units, uint32_t* count, uint32_t max) {
    const auto* p = reinterpret_cast<const uint8_t*>(name);
    const size_t len = std::strlen(name);
    uint32_t n = 0;
    bool utf8 = true;
    for (size_t i = 0; i < len && utf8;) {
        uint32_t c = p[i];
        const size_t extra = c < 0x80           ? 0
                             : (c >> 5) == 0x06 ? 1
                             : (c >> 4) == 0x0E ? 2
                             : (c >> 3) == 0x1E ? 3
                                                : 4;
        if (extra == 4 || i + extra >= len) {
            utf8 = false;
            break;
        }
        if (extra)
            c &= 0x3F >> extra;
        for (size_t k = 1; k <= extra; ++k) {
            if ((p[i + k] & 0xC0) != 0x80) {
                utf8 = false;
                break;
            }
            c = (c << 6) | (p[i + k] & 0x3F);
        }
        if (!utf8)
            break;
        const uint32_t minimum[] = {0, 0x80, 0x800, 0x10000};
        if (c < minimum[extra] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
            utf8 = false;
            break;
        }
        if (c >= 0x10000) {
            if (n + 2 > max)
                return false;
            c -= 0x10000;
            units[n++] = static_cast<uint16_t>(0xD800 | (c >> 10));
            units[n++] = static_cast<uint16_t>(0xDC00 | (c & 0x3FF));
        } else {
            if (n + 1 > max)
                return false;
            units[n++] = static_cast<uint16_t>(c);
        }
        i += extra + 1;
    }
    if (!utf8) {
        // Not UTF-8: each byte is one Latin-1 character.
        if (len > max)
            return false;
        n = 0;
        for (size_t i = 0; i < len; ++i)
            units[n++] = p[i];
    }
    *count = n;
    return true;
}


namespace {

/// Reads the header, the DIFAT, the FAT and the directory chain.
ResultCode LoadFile(FileRec* f) {
    unsigned fileSize = 0;
    OSTX_TRY(f->file->GetFileSize(&fileSize));
    uint8_t hdr[kSectorSize];
    if (fileSize < kSectorSize)
        return kErrOleNotCompoundFile;
    ResultCode rc = ReadAt(f, 0, hdr, kSectorSize);
    if (rc == kErrOleShortRead || (rc == 0 && std::memcmp(hdr, kSignature, 8) != 0))
        return kErrOleNotCompoundFile;
    OSTX_TRY(rc);

    f->sectorShift = get_ule16(hdr + kHdrSectorShift);
    f->miniSectorShift = get_ule16(hdr + kHdrMiniSectorShift);
    // Only the 512-byte geometry is read; a version-4 file is refused rather than misread.
    if (f->sectorShift == 12 && get_ule16(hdr + kHdrMajorVersion) == 4)
        return kErrOleUnsupported;
    if (f->sectorShift != 9 || f->miniSectorShift != 6)
        return kErrOleNotCompoundFile;
    f->firstDirSector = get_ule32(hdr + kHdrFirstDir);
    f->miniCutoff = get_ule32(hdr + kHdrMiniCutoff);
    f->firstMiniFatSector = get_ule32(hdr + kHdrFirstMiniFat);
    f->miniFatSectorCount = get_ule32(hdr + kHdrMiniFatCount);
    f->firstDifatSector = get_ule32(hdr + kHdrFirstDifat);
    f->fileSectors = (fileSize - kSectorSize + kSectorSize - 1) / kSectorSize;

    // The FAT's sectors: the header's list up to its first unused slot, then the DIFAT
    // chain's while it lasts. The header's counts are not trusted to size anything.
    bool more = true;
    for (uint32_t i = 0; i < kHeaderDifat && more; ++i) {
        uint32_t s = get_ule32(hdr + kHdrDifat + 4 * i);
        if (EndsTable(s))
            more = false;
        else
            f->difat.push_back(s);
    }
    uint32_t d = f->firstDifatSector;
    const uint32_t fatCount = get_ule32(hdr + kHdrFatCount);
    if (more && f->difat.size() == kHeaderDifat &&
        (fatCount > kHeaderDifat || get_ule32(hdr + kHdrDifatCount) > 0)) {
        uint8_t sector[kSectorSize];
        while (more && !EndsTable(d)) {
            if (d >= f->fileSectors || f->difatSectors.size() >= f->fileSectors)
                return kErrOleNotCompoundFile;
            rc = ReadAt(f, SectorOffset(d), sector, kSectorSize);
            if (rc)
                return rc == kErrOleShortRead ? kErrOleNotCompoundFile : rc;
            f->difatSectors.push_back(d);
            ByteReader ids(sector, kSectorSize);
            for (uint32_t j = 0; j < kDifatPerSector && more; ++j) {
                uint32_t s = ids.U32LE();
                if (EndsTable(s))
                    more = false;
                else
                    f->difat.push_back(s);
            }
            ids.Seek(4 * kDifatPerSector);
            d = ids.U32LE();
        }
    }
    if (f->difat.size() > f->fileSectors)
        return kErrOleNotCompoundFile;

    f->fat.reserve(f->difat.size() * kIdsPerSector);
    uint8_t sector[kSectorSize];
    for (uint32_t s : f->difat) {
        if (s >= f->fileSectors)
            return kErrOleNotCompoundFile;
        rc = ReadAt(f, SectorOffset(s), sector, kSectorSize);
        if (rc)
            return rc == kErrOleShortRead ? kErrOleNotCompoundFile : rc;
        ByteReader ids(sector, kSectorSize);
        for (uint32_t j = 0; j < kIdsPerSector; ++j)
            f->fat.push_back(ids.U32LE());
    }

    Chain dir;
    LoadChain(f, f->fat, f->firstDirSector, f->fileSectors, &dir);
    if (dir.stop)
        return dir.stop;
    if (dir.sectors.empty())
        return kErrOleNotCompoundFile;
    f->dirChain = std::move(dir.sectors);

    RawEntry root;
    OSTX_TRY(ReadEntry(f, 0, &root));
    f->miniStreamStart = get_ule32(root.bytes + kDirStart);
    f->miniStreamSize = get_ule32(root.bytes + kDirSize);
    return 0;
}

} // namespace

} // namespace cfb

using namespace cfb;

bool OleIsDocFile(VFile* file) {
    if (!file)
        return false;
    uint8_t sig[8];
    unsigned got = 0;
    if (file->Seek(0u) != 0 || file->Read(8, sig, &got) != 0 || got != 8)
        return false;
    return std::memcmp(sig, kSignature, 8) == 0;
}

ResultCode OleOpenDocFile(VFile* file, unsigned long mode, DHandleStruct** storage) {
    if (!file || !storage)
        return kErrBadArgument;
    *storage = nullptr;
    DHandleStruct* fh = NewRecordHandle<FileRec>();
    DHandleStruct* sh = NewRecordHandle<StorageRec>();
    if (!fh || !sh) {
        FreeRecordHandle<FileRec>(fh);
        FreeRecordHandle<StorageRec>(sh);
        return kErrOleNoMemory;
    }
    FileRec* f = FileOf(fh);
    f->file = file;
    ResultCode rc = 0;
    if (mode == kOleModeRead || mode == kOleModeReadWrite) {
        const VFile::OpenMode want = mode == kOleModeRead ? VFile::kRead : VFile::kReadWrite;
        bool open = false;
        (void)file->IsOpen(&open); // fails only for a null out-pointer
        if (open && file->GetOpenMode() != want) {
            rc = file->Close();
            open = false;
        }
        if (!rc && !open)
            rc = file->Open(want);
        f->mode = mode;
    } else {
        f->mode = file->GetOpenMode() == VFile::kReadWrite ? kOleModeReadWrite : kOleModeRead;
    }
    if (!rc)
        rc = LoadFile(f);
    if (rc) {
        FreeRecordHandle<FileRec>(fh);
        FreeRecordHandle<StorageRec>(sh);
        (void)file->Close(); // the failure above is the one to report
        return rc;
    }
    StorageRec* st = StorageOf(sh);
    st->fileHandle = fh;
    st->entry = 0;
    st->isRoot = true;
    f->storages = 1;
    *storage = sh;
    return 0;
}

ResultCode OleOpenStorage(DHandleStruct* storage, const _oledir* entry, DHandleStruct** child) {
    StorageRec* st = StorageOf(storage);
    if (!st || !entry || !child)
        return kErrBadArgument;
    *child = nullptr;
    FileRec* f = FileOf(st->fileHandle);
    RawEntry e;
    OSTX_TRY(ReadChildEntry(storage, entry, &e));
    if (e.bytes[kDirType] != kOleTypeStorage)
        return kErrOleNotFound;
    DHandleStruct* sh = NewRecordHandle<StorageRec>();
    if (!sh)
        return kErrOleNoMemory;
    StorageRec* c = StorageOf(sh);
    c->fileHandle = st->fileHandle;
    c->entry = entry->index;
    c->parent = storage;
    ++st->childStorages;
    ++f->storages;
    *child = sh;
    return 0;
}

ResultCode OleGetElement(DHandleStruct* storage, unsigned long index, _oledir* out) {
    StorageRec* st = StorageOf(storage);
    if (!st || !out)
        return kErrBadArgument;
    OSTX_TRY(ListChildren(storage));
    if (index >= st->children.size())
        return kErrOleNotFound;
    RawEntry e;
    OSTX_TRY(ReadEntry(FileOf(st->fileHandle), st->children[index], &e));
    FillOleDir(e, st->children[index], storage, out);
    return 0;
}

ResultCode OleFindStream(DHandleStruct* storage, const char* name, _oledir* out) {
    StorageRec* st = StorageOf(storage);
    if (!st || !name || !out)
        return kErrBadArgument;
    uint16_t wanted[kMaxNameUnits];
    uint32_t wantedLength = 0;
    if (!NameToUnits(name, wanted, &wantedLength, kMaxNameUnits))
        return kErrOleNotFound;
    OSTX_TRY(ListChildren(storage));
    FileRec* f = FileOf(st->fileHandle);
    for (uint32_t index : st->children) {
        RawEntry e;
        OSTX_TRY(ReadEntry(f, index, &e));
        uint16_t units[kMaxNameUnits];
        uint32_t n = EntryName(e, units);
        if (e.bytes[kDirType] != kOleTypeUnused &&
            CompareNames(units, n, wanted, wantedLength) == 0) {
            FillOleDir(e, index, storage, out);
            return 0;
        }
    }
    return kErrOleNotFound;
}

ResultCode OleOpenStream(DHandleStruct* storage, unsigned long mode, _oledir* entry,
                         DHandleStruct** stream) {
    StorageRec* st = StorageOf(storage);
    if (!st || !entry || !stream)
        return kErrBadArgument;
    *stream = nullptr;
    FileRec* f = FileOf(st->fileHandle);
    if (mode > kOleModeReadWrite || (mode == kOleModeReadWrite && f->mode != kOleModeReadWrite))
        return kErrOleBadMode;
    RawEntry e;
    OSTX_TRY(ReadChildEntry(storage, entry, &e));
    if (e.bytes[kDirType] != kOleTypeStream)
        return kErrOleNotStream;
    const uint32_t size = get_ule32(e.bytes + kDirSize);
    const uint32_t first = get_ule32(e.bytes + kDirStart);
    const bool mini = size < f->miniCutoff;
    // A stream cannot need more sectors than its table has room for: that bounds every
    // later walk along its chain.
    if (mini) {
        OSTX_TRY(EnsureMini(f));
        if ((uint64_t(size) + kMiniSectorSize - 1) / kMiniSectorSize > f->miniFat.size())
            return kErrOleNotCompoundFile;
    } else if ((uint64_t(size) + kSectorSize - 1) / kSectorSize > f->fileSectors) {
        return kErrOleNotCompoundFile;
    }
    DHandleStruct* h = NewRecordHandle<StreamRec>();
    if (!h)
        return kErrOleNoMemory;
    StreamRec* s = StreamOf(h);
    s->fileHandle = st->fileHandle;
    s->entry = entry->index;
    s->storage = storage;
    s->firstSector = first;
    s->size = size;
    s->mini = mini;
    auto slot = std::find(st->streams.begin(), st->streams.end(), nullptr);
    if (slot != st->streams.end())
        *slot = h;
    else
        st->streams.push_back(h);
    *stream = h;
    return 0;
}

ResultCode OleOpenStream(DHandleStruct* storage, unsigned long mode, const char* name,
                         DHandleStruct** stream) {
    if (stream)
        *stream = nullptr;
    _oledir entry;
    OSTX_TRY(OleFindStream(storage, name, &entry));
    return OleOpenStream(storage, mode, &entry, stream);
}

ResultCode OleOpenStreamByName(DHandleStruct* storage, const char* name, DHandleStruct** stream) {
    return OleOpenStream(storage, kOleModeRead, name, stream);
}

namespace {

/// Makes sure the stream's chain is known up to chain index `index`, extending the cached
/// part by walking the table from its last known sector. Every cached sector lies inside the
/// table; a chain that ends or leaves the table early is reported. The stream's size bounds
/// `index`, so the walk ends even on a chain that loops.
ResultCode FindSector(StreamRec* s, const std::vector<uint32_t>& table, uint32_t index) {
    std::vector<uint32_t>& chain = s->chain;
    if (chain.empty()) {
        if (s->firstSector >= table.size())
            return s->firstSector == kOleEndOfChain ? kErrOleChainTooShort : kErrOleNotCompoundFile;
        chain.push_back(s->firstSector);
    }
    while (chain.size() <= index) {
        const uint32_t next = table[chain.back()];
        if (next >= table.size())
            return next == kOleEndOfChain ? kErrOleChainTooShort : kErrOleNotCompoundFile;
        chain.push_back(next);
    }
    return 0;
}

ResultCode ReadMini(FileRec* f, StreamRec* s, uint32_t count, char* buffer, uint32_t* done) {
    OSTX_TRY(EnsureMini(f));
    while (*done < count) {
        const uint32_t index = s->position / kMiniSectorSize;
        OSTX_TRY(FindSector(s, f->miniFat, index));
        const uint32_t m = s->chain[index];
        // The mini stream is as long as the root entry says, whatever its chain holds.
        if (uint64_t(m) * kMiniSectorSize >= f->miniStreamSize)
            return kErrOleNotCompoundFile;
        const uint32_t holder = m / (kSectorSize / kMiniSectorSize);
        if (holder >= f->miniStream.sectors.size())
            return f->miniStream.stop ? f->miniStream.stop : kErrOleChainTooShort;
        const uint32_t offset = s->position % kMiniSectorSize;
        const uint32_t n = std::min(kMiniSectorSize - offset, count - *done);
        const uint64_t at = SectorOffset(f->miniStream.sectors[holder]) +
                            (m % (kSectorSize / kMiniSectorSize)) * kMiniSectorSize + offset;
        uint32_t got = 0;
        OSTX_TRY(ReadSome(f, at, buffer + *done, n, &got));
        *done += got;
        s->position += got;
        if (got < n)
            return kErrOleShortRead;
    }
    return 0;
}

ResultCode ReadLarge(FileRec* f, StreamRec* s, uint32_t count, char* buffer, uint32_t* done) {
    while (*done < count) {
        const uint32_t index = s->position / kSectorSize;
        OSTX_TRY(FindSector(s, f->fat, index));
        // Gather the run of physically consecutive sectors that the request still covers,
        // so that an unfragmented stream costs one file read.
        const uint32_t offset = s->position % kSectorSize;
        const uint32_t first = s->chain[index];
        uint32_t last = first;
        uint32_t run = 1;
        uint64_t bytes = kSectorSize - offset;
        while (bytes < count - *done && last + 1 < f->fat.size() && f->fat[last] == last + 1) {
            ++last;
            ++run;
            bytes += kSectorSize;
            // The run is the chain itself: cache it when it runs past what is known.
            if (s->chain.size() == index + run - 1)
                s->chain.push_back(last);
        }
        const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(bytes, count - *done));
        uint32_t got = 0;
        OSTX_TRY(ReadSome(f, SectorOffset(first) + offset, buffer + *done, n, &got));
        *done += got;
        s->position += got;
        if (got < n)
            return kErrOleShortRead;
    }
    return 0;
}

} // namespace

ResultCode OleReadStream(DHandleStruct* stream, unsigned long count, char* buffer,
                         unsigned long* read) {
    StreamRec* s = StreamOf(stream);
    if (read)
        *read = 0;
    if (!s || (!buffer && count))
        return kErrBadArgument;
    if (count == 0)
        return 0;
    if (s->position >= s->size) {
        std::memset(buffer, 0, count);
        return 0;
    }
    const uint32_t want =
        static_cast<uint32_t>(std::min<unsigned long>(count, s->size - s->position));
    FileRec* f = FileOf(s->fileHandle);
    uint32_t done = 0;
    ResultCode rc =
        s->mini ? ReadMini(f, s, want, buffer, &done) : ReadLarge(f, s, want, buffer, &done);
    if (read)
        *read = done;
    return rc;
}

ResultCode OleSeekStream(DHandleStruct* stream, unsigned long origin, long offset) {
    StreamRec* s = StreamOf(stream);
    if (!s)
        return kErrBadArgument;
    int64_t target;
    switch (origin) {
    case kOleSeekSet:
        // Taken as unsigned, and never cut to 32 bits: 4 GB and beyond is past any stream.
        if (static_cast<unsigned long>(offset) > UINT32_MAX)
            return kErrOleBadSeek;
        target = static_cast<int64_t>(static_cast<unsigned long>(offset));
        break;
    case kOleSeekCurrent:
        target = int64_t(s->position) + offset;
        break;
    case kOleSeekEnd:
        target = int64_t(s->size) + offset;
        break;
    default:
        return kErrOleBadSeek;
    }
    if (target < 0 || target > int64_t(UINT32_MAX))
        return kErrOleBadSeek;
    // The chain cursor stays: it names a sector by its index in the chain, not by the
    // position, so the next read walks on from it (or from the start when going back)
    // instead of from the first sector after every seek.
    s->position = static_cast<uint32_t>(target);
    return 0;
}

unsigned long OleTellStream(DHandleStruct* stream) {
    StreamRec* s = StreamOf(stream);
    return s ? s->position : 0;
}

unsigned long OleGetStreamSize(DHandleStruct* stream) {
    StreamRec* s = StreamOf(stream);
    return s ? s->size : 0;
}

ResultCode OleCloseStream(DHandleStruct* stream) {
    StreamRec* s = StreamOf(stream);
    if (!s)
        return kErrBadArgument;
    if (StorageRec* st = StorageOf(s->storage)) {
        auto slot = std::find(st->streams.begin(), st->streams.end(), stream);
        if (slot != st->streams.end())
            *slot = nullptr;
        if (std::all_of(st->streams.begin(), st->streams.end(),
                        [](DHandleStruct* h) { return h == nullptr; }))
            st->streams.clear();
    }
    FreeRecordHandle<StreamRec>(stream);
    return 0;
}

ResultCode OleCloseStream(DHandleStruct** stream) {
    if (!stream)
        return kErrBadArgument;
    ResultCode rc = OleCloseStream(*stream);
    if (!rc)
        *stream = nullptr;
    return rc;
}

ResultCode OleCloseStorage(DHandleStruct* storage) {
    StorageRec* st = StorageOf(storage);
    if (!st)
        return kErrBadArgument;
    // Closing under open streams or child storages would leave their handles pointing at
    // freed records: refuse instead.
    if (!st->streams.empty() || st->childStorages)
        return kErrOleUnsupported;
    DHandleStruct* fh = st->fileHandle;
    FileRec* f = FileOf(fh);
    ResultCode rc = 0;
    if (st->isRoot) {
        if (f->storages > 1)
            return kErrOleUnsupported;
        rc = f->file->Close();
        FreeRecordHandle<FileRec>(fh);
    } else {
        --f->storages;
        if (StorageRec* parent = StorageOf(st->parent))
            --parent->childStorages;
    }
    FreeRecordHandle<StorageRec>(storage);
    return rc;
}

ResultCode OleFlattenStream(DHandleStruct* storage, VFile* target, const char* name, char* buffer,
                            unsigned bufferSize) {
    if (!target || !buffer || bufferSize == 0)
        return kErrBadArgument;
    DHandleStruct* stream = nullptr;
    OSTX_TRY(OleOpenStreamByName(storage, name, &stream));
    ResultCode rc = OleSeekStream(stream, kOleSeekEnd, 0);
    const unsigned long size = OleTellStream(stream);
    if (!rc)
        rc = OleSeekStream(stream, kOleSeekSet, 0);
    for (unsigned long copied = 0; !rc && copied < size;) {
        unsigned long got = 0;
        rc =
            OleReadStream(stream, std::min<unsigned long>(bufferSize, size - copied), buffer, &got);
        if (!rc && got == 0)
            rc = kErrOleShortRead;
        if (!rc)
            rc = target->Write(static_cast<unsigned>(got), buffer);
        copied += got;
    }
    ResultCode closed = OleCloseStream(stream);
    return rc ? rc : closed;
}
