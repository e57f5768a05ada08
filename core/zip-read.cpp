// Reading ZIP packages: the file callbacks, the end record, central directory walks, hashed
// name lookup and inflating entries. Every size and offset taken from the archive is checked
// against the archive before it is used, and entries are never inflated past their declared
// size.
#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/crc32.h"
#include "core/zip-splice.h"
#include "core/vfile.h"
#include "core/zip-imp.h"

using namespace zipimp;

ResultCode TranslateMiniZipErrToCoreErr(int err) {
    switch (err) {
    case ZipEndOfList:
        return kErrZipEndOfList;
    case ZipErrIo:
        return kErrZipIo;
    case ZipParamError:
        return kErrZipParam;
    case ZipBadArchive:
        return kErrZipBadArchive;
    case ZipInternalError:
        return kErrZipInternal;
    case ZipCrcError:
        return kErrZipCrc;
    // zlib's codes, which the entry reader passes on: damaged deflate data is a damaged
    // package; the others are failures of the reader itself.
    case Z_DATA_ERROR:
        return kErrZipBadArchive;
    case Z_STREAM_ERROR:
    case Z_MEM_ERROR:
    case Z_BUF_ERROR:
    case Z_VERSION_ERROR:
        return kErrZipInternal;
    default:
        return static_cast<ResultCode>(err);
    }
}

// ---------------------------------------------------------------------------------------------
// VFile back end

namespace {

ZipVFileContext* Ctx(void* opaque) {
    return static_cast<ZipVFileContext*>(opaque);
}

/// Records a VFile result in the context and hands it back. Only the first failure is kept:
/// the clean-up after a failure (closing, cutting the file back) makes calls of its own, and
/// their results must not hide the cause the caller is promised.
ResultCode Note(void* opaque, ResultCode rc) {
    ZipVFileContext* ctx = Ctx(opaque);
    if (rc != 0 && ctx->lastError == 0)
        ctx->lastError = static_cast<int32_t>(rc);
    return rc;
}

void* VOpen(void* opaque, const char* name, int mode) {
    ZipVFileContext* ctx = Ctx(opaque);
    if (!ctx)
        return nullptr;
    if (!ctx->file || !name || std::strcmp(name, kZipVFileName) != 0) {
        Note(opaque, kErrBadArgument);
        return nullptr;
    }
    if ((mode & ZipModeCreate) && Note(opaque, ctx->file->Create()) != 0)
        return nullptr;
    VFile::OpenMode om =
        (mode & ZipModeAccessMask) == ZipModeRead ? VFile::kRead : VFile::kReadWrite;
    return Note(opaque, ctx->file->Open(om)) != 0 ? nullptr : ctx->file;
}

/// The open of a file the caller keeps open: no new open, only a check of its mode.
void* VOpenKept(void* opaque, const char* name, int mode) {
    ZipVFileContext* ctx = Ctx(opaque);
    if (!ctx)
        return nullptr;
    if (!ctx->file || !name || std::strcmp(name, kZipVFileName) != 0) {
        Note(opaque, kErrBadArgument);
        return nullptr;
    }
    const VFile::OpenMode held = ctx->file->GetOpenMode();
    const bool writing = (mode & ZipModeAccessMask) != ZipModeRead;
    if (held == VFile::kClosed || (writing && held != VFile::kReadWrite) ||
        (mode & ZipModeCreate)) {
        Note(opaque, kErrFileBadMode);
        return nullptr;
    }
    return ctx->file;
}

/// The close of a kept file: pending writes are flushed, the file stays open.
int VCloseKept(void* opaque, void* stream) {
    VFile* file = static_cast<VFile*>(stream);
    if (file->GetOpenMode() != VFile::kReadWrite)
        return 0;
    return Note(opaque, file->FlushBuffer()) ? -1 : 0;
}

uint32_t VRead(void* opaque, void* stream, void* buffer, uint32_t size) {
    unsigned got = 0;
    Note(opaque, static_cast<VFile*>(stream)->Read(size, buffer, &got));
    return got;
}

uint32_t VWrite(void* opaque, void* stream, const void* data, uint32_t size) {
    unsigned put = 0;
    // A write whose flush failed may have handed every byte to the stream: it is still a
    // failure, so it must look short to the archive layer.
    if (Note(opaque, static_cast<VFile*>(stream)->Write(size, data, &put)) != 0)
        return 0;
    return put;
}

uint32_t VTell(void* opaque, void* stream) {
    unsigned pos = 0;
    Note(opaque, static_cast<VFile*>(stream)->Tell(&pos));
    return pos;
}

int VSeek(void* opaque, void* stream, uint32_t offset, int origin) {
    VFile* f = static_cast<VFile*>(stream);
    ResultCode rc;
    switch (origin) {
    case ZipSeekSet:
        rc = f->Seek(static_cast<unsigned>(offset));
        break;
    case ZipSeekCur:
        rc = f->Seek(VFile::kFromCurrent, static_cast<int>(offset));
        break;
    case ZipSeekEnd:
        rc = f->Seek(VFile::kFromEnd, static_cast<int>(offset));
        break;
    default:
        rc = kErrBadArgument;
        break;
    }
    return Note(opaque, rc) ? -1 : 0;
}

int VClose(void* opaque, void* stream) {
    return Note(opaque, static_cast<VFile*>(stream)->Close()) ? -1 : 0;
}

int VError(void* opaque, void*) {
    return Ctx(opaque)->lastError;
}

int VResize(void* opaque, void* stream, uint32_t size) {
    return Note(opaque, static_cast<VFile*>(stream)->SetFileSize(size)) ? -1 : 0;
}

// C-stream back end.
void* FOpen(void*, const char* name, int mode) {
    const char* m = nullptr;
    if ((mode & ZipModeAccessMask) == ZipModeRead)
        m = "rb";
    else if (mode & ZipModeExisting)
        m = "r+b";
    else if (mode & ZipModeCreate)
        m = "wb";
    if (!m || !name)
        return nullptr;
    return std::fopen(name, m);
}
uint32_t FRead(void*, void* stream, void* buffer, uint32_t size) {
    return static_cast<uint32_t>(std::fread(buffer, 1, size, static_cast<FILE*>(stream)));
}
uint32_t FWrite(void*, void* stream, const void* data, uint32_t size) {
    return static_cast<uint32_t>(std::fwrite(data, 1, size, static_cast<FILE*>(stream)));
}
uint32_t FTell(void*, void* stream) {
    return static_cast<uint32_t>(std::ftell(static_cast<FILE*>(stream)));
}
int FSeek(void*, void* stream, uint32_t offset, int origin) {
    int whence;
    long off;
    switch (origin) {
    case ZipSeekSet:
        whence = SEEK_SET;
        off = static_cast<long>(offset);
        break;
    case ZipSeekCur:
        whence = SEEK_CUR;
        off = static_cast<int32_t>(offset);
        break;
    case ZipSeekEnd:
        whence = SEEK_END;
        off = static_cast<int32_t>(offset);
        break;
    default:
        return -1;
    }
    // A failed seek is reported: reading on from the wrong place would go unnoticed.
    return std::fseek(static_cast<FILE*>(stream), off, whence) == 0 ? 0 : -1;
}
int FClose(void*, void* stream) {
    return std::fclose(static_cast<FILE*>(stream)) == 0 ? 0 : -1;
}
int FError(void*, void* stream) {
    return std::ferror(static_cast<FILE*>(stream));
}

} // namespace

void fill_vfile_filefunc(ZipIoCallbacks* cb, void* opaque) {
    if (!cb)
        return;
    cb->open = VOpen;
    cb->read = VRead;
    cb->write = VWrite;
    cb->tell = VTell;
    cb->seek = VSeek;
    cb->close = VClose;
    cb->error = VError;
    cb->resize = VResize;
    cb->opaque = opaque;
}

void fill_vfile_open_filefunc(ZipIoCallbacks* cb, void* opaque) {
    if (!cb)
        return;
    fill_vfile_filefunc(cb, opaque);
    cb->open = VOpenKept;
    cb->close = VCloseKept;
}

void fill_fopen_filefunc(ZipIoCallbacks* cb) {
    if (!cb)
        return;
    cb->open = FOpen;
    cb->read = FRead;
    cb->write = FWrite;
    cb->tell = FTell;
    cb->seek = FSeek;
    cb->close = FClose;
    cb->error = FError;
    cb->resize = nullptr;
    cb->opaque = nullptr;
}

// ---------------------------------------------------------------------------------------------
// Shared helpers

namespace zipimp {

void DosDateToTime(uint32_t dosDate, ZipDateTime* out) {
    out->sec = 2 * (dosDate & 0x1F);
    out->min = (dosDate >> 5) & 0x3F;
    out->hour = (dosDate >> 11) & 0x1F;
    out->mday = (dosDate >> 16) & 0x1F;
    out->mon = ((dosDate >> 21) & 0x0F) - 1;
    out->year = ((dosDate >> 25) & 0x7F) + 1980;
}

uint32_t NameHash(const char* name) {
    uint32_t h = 5381;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(name); *p; ++p) {
        const unsigned c = *p >= 'a' && *p <= 'z' ? *p - 0x20u : *p;
        h = h * 33 + c;
    }
    return h;
}

int FindEndRecord(const Io& io, EndRecord* end) {
    uint32_t size = 0;
    if (io.Size(&size) != ZipOk)
        return ZipErrIo;
    const uint32_t windowStart = size > kMaxCommentSpan ? size - kMaxCommentSpan : 0;
    uint8_t buf[kSearchBlock];
    uint32_t found = 0;
    bool hit = false;
    uint32_t blockEnd = size;
    while (!hit && blockEnd > windowStart + 3) {
        uint32_t start =
            blockEnd - windowStart > kSearchBlock ? blockEnd - kSearchBlock : windowStart;
        uint32_t len = blockEnd - start;
        if (io.ReadAt(start, buf, len) != ZipOk)
            return ZipErrIo; // a failed read is not a missing record
        for (uint32_t i = len - 3; i-- > 0;) {
            if (buf[i] == 0x50 && buf[i + 1] == 0x4B && buf[i + 2] == 0x05 && buf[i + 3] == 0x06) {
                found = start + i;
                hit = true;
                break;
            }
        }
        if (start == windowStart)
            break;
        blockEnd = start + 4; // blocks overlap by 4 bytes so a signature across them is seen
    }
    // An end record at offset 0 leaves no room for any entry.
    if (!hit || found == 0)
        return ZipBadArchive;

    uint8_t rec[kEndRecordSize];
    if (static_cast<uint64_t>(found) + kEndRecordSize > size)
        return ZipBadArchive;
    if (io.ReadAt(found, rec, kEndRecordSize) != ZipOk)
        return ZipErrIo;
    ByteReader r(rec, kEndRecordSize);
    r.Skip(4); // signature
    const uint32_t thisDisk = r.U16LE(), dirDisk = r.U16LE();
    const uint32_t entriesHere = r.U16LE(), entriesTotal = r.U16LE();
    end->position = found;
    end->entryCount = entriesHere;
    end->dirSize = r.U32LE();
    end->dirOffset = r.U32LE();
    end->commentLength = r.U16LE();
    if (thisDisk != 0 || dirDisk != 0 || entriesHere != entriesTotal)
        return ZipBadArchive;

    // ZIP64 archives are refused: their real directory fields live in a record this library
    // does not read, and guessing from the saturated ones would read the wrong bytes.
    if (found >= kZip64LocatorSize) {
        uint8_t loc[4];
        if (io.ReadAt(found - kZip64LocatorSize, loc, 4) != ZipOk)
            return ZipErrIo;
        if (get_ule32(loc) == kZip64LocatorSig)
            return ZipBadArchive;
    }
    if (static_cast<uint64_t>(end->dirOffset) + end->dirSize > found)
        return ZipBadArchive;
    end->bytesBefore = found - (end->dirOffset + end->dirSize);
    // Each central header takes at least 46 bytes: a count the directory cannot hold is damage.
    if (end->entryCount != 0xFFFF &&
        static_cast<uint64_t>(end->entryCount) * kCentralHeaderSize > end->dirSize)
        return ZipBadArchive;
    return ZipOk;
}

int ReadDirectory(const UnzipArchive* a, uint32_t at, void* out, uint32_t n) {
    if (a->dirCache && at >= a->dirOffset &&
        uint64_t(at) + n <= uint64_t(a->dirOffset) + a->dirSize) {
        if (n)
            std::memcpy(out, a->dirCache + (at - a->dirOffset), n);
        return ZipOk;
    }
    return a->io.ReadAt(a->bytesBefore + at, out, n);
}

} // namespace zipimp

// ---------------------------------------------------------------------------------------------
// Opening and walking

namespace {

/// Reads the central header at the archive's current header position into the current info.
/// Lengths of what follows are returned through the info. A header outside the directory is
/// ZipBadArchive, except at the directory's very end where no entry was promised (an empty
/// directory, or the end of an open-ended walk of a 0xFFFF-entry one): ZipEndOfList there.
int ReadCentralHeader(UnzipArchive* a, ZipEntryInfo* info, uint32_t* localOffset) {
    const uint64_t dirEnd = static_cast<uint64_t>(a->dirOffset) + a->dirSize;
    const uint64_t at = a->currentHeader;
    if (at == dirEnd) {
        // A directory that ends before the end record's entry count is damaged.
        const bool promised = a->entryCount != 0xFFFF && a->currentEntry < a->entryCount;
        return promised ? ZipBadArchive : ZipEndOfList;
    }
    if (at < a->dirOffset || at + kCentralHeaderSize > dirEnd)
        return ZipBadArchive;
    uint8_t h[kCentralHeaderSize];
    if (ReadDirectory(a, a->currentHeader, h, kCentralHeaderSize) != ZipOk)
        return ZipErrIo;
    ByteReader r(h, kCentralHeaderSize);
    if (r.U32LE() != kCentralHeaderSig)
        return ZipBadArchive;
    info->versionMadeBy = r.U16LE();
    info->versionNeeded = r.U16LE();
    info->flag = r.U16LE();
    info->compressionMethod = r.U16LE();
    info->dosDate = r.U32LE();
    info->crc = r.U32LE();
    info->compressedSize = r.U32LE();
    info->uncompressedSize = r.U32LE();
    info->nameLength = r.U16LE();
    info->extraLength = r.U16LE();
    info->commentLength = r.U16LE();
    info->diskNumberStart = r.U16LE();
    info->internalAttributes = r.U16LE();
    info->externalAttributes = r.U32LE();
    *localOffset = r.U32LE();
    DosDateToTime(info->dosDate, &info->date);
    if (at + kCentralHeaderSize + info->nameLength + info->extraLength + info->commentLength >
        dirEnd)
        return ZipBadArchive;
    return ZipOk;
}

int ReadCurrent(UnzipArchive* a) {
    int err = ReadCentralHeader(a, &a->currentInfo, &a->currentLocalOffset);
    a->currentValid = err == ZipOk;
    return err;
}

/// Reads the current entry's name into a buffer of kMaxNameLength + 2 bytes, always
/// terminated; a longer name is cut and so never equals a name this library accepts.
int ReadCurrentName(UnzipArchive* a, char* name) {
    uint32_t n = a->currentInfo.nameLength;
    if (n > kMaxNameLength + 1)
        n = kMaxNameLength + 1;
    int err = ReadDirectory(a, a->currentHeader + kCentralHeaderSize, name, n);
    name[err == ZipOk ? n : 0] = 0;
    return err;
}

struct SavedPosition {
    uint32_t entry, header, localOffset;
    ZipEntryInfo info;
    bool valid;
};
SavedPosition Save(const UnzipArchive* a) {
    return {a->currentEntry, a->currentHeader, a->currentLocalOffset, a->currentInfo,
            a->currentValid};
}
void Restore(UnzipArchive* a, const SavedPosition& s) {
    a->currentEntry = s.entry;
    a->currentHeader = s.header;
    a->currentLocalOffset = s.localOffset;
    a->currentInfo = s.info;
    a->currentValid = s.valid;
}

} // namespace

UnzipArchive* unzOpen2WithError(const char* path, const ZipIoCallbacks* callbacks, int* err) {
    int dummy;
    if (!err)
        err = &dummy;
    Io io{};
    if (callbacks)
        io.cb = *callbacks;
    else
        fill_fopen_filefunc(&io.cb);
    io.stream = io.cb.open(io.cb.opaque, path, ZipModeRead | ZipModeExisting);
    if (!io.stream) {
        *err = ZipErrIo;
        return nullptr;
    }
    EndRecord end{};
    *err = FindEndRecord(io, &end);
    UnzipArchive* a = nullptr;
    if (*err == ZipOk) {
        a = static_cast<UnzipArchive*>(std::calloc(1, sizeof(UnzipArchive)));
        if (!a)
            *err = ZipInternalError;
    }
    if (*err != ZipOk) {
        io.cb.close(io.cb.opaque, io.stream);
        return nullptr;
    }
    a->io = io;
    a->entryCount = end.entryCount;
    a->commentLength = end.commentLength;
    a->bytesBefore = end.bytesBefore;
    a->endRecordPosition = end.position;
    a->dirSize = end.dirSize;
    a->dirOffset = end.dirOffset;
    a->streamSize = end.position + kEndRecordSize;
    // A small directory is read once, so that walks and lookups cost no calls into the file
    // layer (a package's is a few kilobytes). Without the memory the headers are read from the
    // file as they are needed; a failed read is a failed open.
    if (end.dirSize > 0 && end.dirSize <= kDirCacheLimit) {
        a->dirCache = static_cast<uint8_t*>(std::malloc(end.dirSize));
        if (a->dirCache &&
            io.ReadAt(end.bytesBefore + end.dirOffset, a->dirCache, end.dirSize) != ZipOk) {
            *err = ZipErrIo;
            unzClose(a);
            return nullptr;
        }
    }
    // A damaged first header is reported by the calls that need it; a failed read is a failed
    // open.
    if (unzGoToFirstFile(a) == ZipErrIo) {
        *err = ZipErrIo;
        unzClose(a);
        return nullptr;
    }
    return a;
}

UnzipArchive* unzOpen2(const char* path, const ZipIoCallbacks* callbacks) {
    return unzOpen2WithError(path, callbacks, nullptr);
}

int unzClose(UnzipArchive* a) {
    if (!a)
        return ZipParamError;
    if (a->reader)
        unzCloseCurrentFile(a);
    a->io.cb.close(a->io.cb.opaque, a->io.stream);
    std::free(a->index);
    std::free(a->dirCache);
    std::free(a);
    return ZipOk;
}

int unzGetGlobalInfo(UnzipArchive* a, uint32_t* entryCount, uint32_t* commentLength) {
    if (!a)
        return ZipParamError;
    if (entryCount)
        *entryCount = a->entryCount;
    if (commentLength)
        *commentLength = a->commentLength;
    return ZipOk;
}

int unzGoToFirstFile(UnzipArchive* a) {
    if (!a)
        return ZipParamError;
    a->currentEntry = 0;
    a->currentHeader = a->dirOffset;
    return ReadCurrent(a);
}

int unzGoToNextFile(UnzipArchive* a) {
    if (!a)
        return ZipParamError;
    if (!a->currentValid)
        return ZipEndOfList;
    if (a->entryCount != 0xFFFF && a->currentEntry + 1 >= a->entryCount)
        return ZipEndOfList;
    const ZipEntryInfo& i = a->currentInfo;
    SavedPosition saved = Save(a);
    a->currentHeader += kCentralHeaderSize + i.nameLength + i.extraLength + i.commentLength;
    a->currentEntry++;
    int err = ReadCurrent(a);
    if (err == ZipEndOfList) // the walk of a 0xFFFF-entry directory ran off its end
        Restore(a, saved);
    return err;
}

int unzGetFilePos(UnzipArchive* a, ZipEntryPosition* pos) {
    if (!a || !pos)
        return ZipParamError;
    if (!a->currentValid)
        return ZipEndOfList;
    pos->centralHeaderOffset = a->currentHeader;
    pos->entryNumber = a->currentEntry;
    return ZipOk;
}

int unzGoToFilePos(UnzipArchive* a, const ZipEntryPosition* pos) {
    if (!a || !pos)
        return ZipParamError;
    a->currentHeader = pos->centralHeaderOffset;
    a->currentEntry = pos->entryNumber;
    return ReadCurrent(a);
}

int unzGetCurrentFileInfo(UnzipArchive* a, ZipEntryInfo* info, char* name, uint32_t nameSize,
                          void* extra, uint32_t extraSize, char* comment, uint32_t commentSize) {
    if (!a)
        return ZipParamError;
    if (!a->currentValid)
        return ZipEndOfList;
    ZipEntryInfo fresh;
    uint32_t local;
    int err = ReadCentralHeader(a, &fresh, &local);
    if (err != ZipOk)
        return err;
    if (info)
        *info = fresh;
    uint32_t at = a->currentHeader + kCentralHeaderSize;
    auto copy = [&](void* out, uint32_t outSize, uint32_t have, bool terminate) {
        if (!out || outSize == 0)
            return ZipOk;
        uint32_t n = have < outSize ? have : outSize;
        int e = ReadDirectory(a, at, out, n);
        if (e == ZipOk && terminate && have < outSize)
            static_cast<char*>(out)[have] = 0;
        return e;
    };
    err = copy(name, nameSize, fresh.nameLength, true);
    at += fresh.nameLength;
    if (err == ZipOk)
        err = copy(extra, extraSize, fresh.extraLength, false);
    at += fresh.extraLength;
    if (err == ZipOk)
        err = copy(comment, commentSize, fresh.commentLength, true);
    return err;
}

int unzStringFileNameCompare(const char* a, const char* b, int caseSensitivity) {
    if (caseSensitivity == 1)
        return std::strcmp(a, b);
    for (;;) {
        signed char ca = static_cast<signed char>(*a++);
        signed char cb = static_cast<signed char>(*b++);
        if (ca >= 'a' && ca <= 'z')
            ca = static_cast<signed char>(ca - 0x20);
        if (cb >= 'a' && cb <= 'z')
            cb = static_cast<signed char>(cb - 0x20);
        if (ca == 0 && cb == 0)
            return 0;
        if (ca < cb)
            return -1;
        if (ca > cb)
            return 1;
    }
}

// ---------------------------------------------------------------------------------------------
// Hashed index

namespace {

/// Looks `name` up in the index. Candidates are the entries whose folded name hashes alike;
/// they are checked in directory order, each by reading its name, so the first entry that
/// matches under `caseSensitivity` wins, as in the walk (and in unzip). Every entry is in the
/// index, so a miss is final. On a hit the entry is current; otherwise the caller restores the
/// position.
int FindIndexed(UnzipArchive* a, const char* name, int caseSensitivity) {
    const uint32_t h = NameHash(name);
    const ZipNameIndexEntry* begin = a->index;
    const ZipNameIndexEntry* end = a->index + a->indexCount;
    const ZipNameIndexEntry* first = std::lower_bound(
        begin, end, h, [](const ZipNameIndexEntry& e, uint32_t v) { return e.hash < v; });
    char buf[kMaxNameLength + 2];
    for (const ZipNameIndexEntry* e = first; e != end && e->hash == h; ++e) {
        int err = unzGoToFilePos(a, &e->position);
        if (err == ZipOk)
            err = ReadCurrentName(a, buf);
        if (err != ZipOk)
            return err;
        if (unzStringFileNameCompare(buf, name, caseSensitivity) == 0)
            return ZipOk;
    }
    return ZipEndOfList;
}

} // namespace

int unzEnableOptimizedFileLookup(UnzipArchive* a) {
    if (!a)
        return ZipParamError;
    unzDisableOptimizedFileLookup(a);
    const SavedPosition saved = Save(a);
    // One walk of the directory gathers the hashes, one sort orders them: n log n in all (a
    // sorted insertion per entry was quadratic). The
    // capacity starts at the end record's count (at most the directory's size / 46, checked at
    // open) and doubles only for an open-ended 0xFFFF-entry directory.
    uint32_t capacity = a->entryCount;
    if (capacity > a->dirSize / kCentralHeaderSize)
        capacity = a->dirSize / kCentralHeaderSize;
    if (capacity == 0)
        capacity = 1;
    auto* index =
        static_cast<ZipNameIndexEntry*>(std::malloc(capacity * sizeof(ZipNameIndexEntry)));
    if (!index)
        return ZipOk; // the archive still works through the walk
    uint32_t count = 0;
    char name[kMaxNameLength + 2];
    int err = unzGoToFirstFile(a);
    while (err == ZipOk) {
        err = ReadCurrentName(a, name);
        if (err != ZipOk)
            break;
        if (count == capacity) {
            void* grown =
                std::realloc(index, 2 * static_cast<size_t>(capacity) * sizeof(ZipNameIndexEntry));
            if (!grown) {
                err = ZipInternalError;
                break;
            }
            index = static_cast<ZipNameIndexEntry*>(grown);
            capacity *= 2;
        }
        index[count++] = {NameHash(name), {a->currentHeader, a->currentEntry}};
        err = unzGoToNextFile(a);
    }
    Restore(a, saved);
    if (err != ZipEndOfList || count == 0) {
        // A damaged directory or a failed read: no index, the walk reports what is wrong.
        std::free(index);
        return ZipOk;
    }
    // Entries of equal hash stay in directory order (entry numbers rise along the walk).
    std::sort(index, index + count, [](const ZipNameIndexEntry& x, const ZipNameIndexEntry& y) {
        return x.hash != y.hash ? x.hash < y.hash : x.position.entryNumber < y.position.entryNumber;
    });
    a->index = index;
    a->indexCount = count;
    return ZipOk;
}

int unzDisableOptimizedFileLookup(UnzipArchive* a) {
    if (!a)
        return ZipParamError;
    std::free(a->index);
    a->index = nullptr;
    a->indexCount = 0;
    return ZipOk;
}

int unzLocateFile(UnzipArchive* a, const char* name, int caseSensitivity) {
    if (!a || !name || std::strlen(name) > kMaxNameLength)
        return ZipParamError;
    if (!a->currentValid)
        return ZipEndOfList;
    SavedPosition saved = Save(a);
    int err;
    if (a->indexCount > 0) {
        err = FindIndexed(a, name, caseSensitivity);
    } else {
        char buf[kMaxNameLength + 2];
        err = unzGoToFirstFile(a);
        while (err == ZipOk) {
            err = ReadCurrentName(a, buf);
            if (err != ZipOk)
                break;
            if (unzStringFileNameCompare(buf, name, caseSensitivity) == 0)
                return ZipOk;
            err = unzGoToNextFile(a);
        }
    }
    if (err == ZipOk)
        return ZipOk;
    Restore(a, saved);
    return err;
}

// ---------------------------------------------------------------------------------------------
// Reading entries

namespace zipimp {

uint32_t LocalRecordRoom(const UnzipArchive* a) {
    const uint64_t limit = static_cast<uint64_t>(a->endRecordPosition) - a->bytesBefore;
    return limit > a->currentLocalOffset ? static_cast<uint32_t>(limit - a->currentLocalOffset) : 0;
}

int CheckLocalHeader(UnzipArchive* a, uint32_t* localLength, bool raw) {
    if (LocalRecordRoom(a) < kLocalHeaderSize)
        return ZipBadArchive;
    uint8_t h[kLocalHeaderSize];
    if (a->io.ReadAt(a->bytesBefore + a->currentLocalOffset, h, kLocalHeaderSize) != ZipOk)
        return ZipErrIo;
    return CheckLocalHeaderBytes(a, h, localLength, raw);
}

int CheckLocalHeaderBytes(UnzipArchive* a, const uint8_t* h, uint32_t* localLength, bool raw) {
    const ZipEntryInfo& ci = a->currentInfo;
    const uint64_t limit = static_cast<uint64_t>(a->endRecordPosition) - a->bytesBefore;
    const uint64_t at = a->currentLocalOffset;
    if (at + kLocalHeaderSize > limit)
        return ZipBadArchive;
    ByteReader r(h, kLocalHeaderSize);
    if (r.U32LE() != kLocalHeaderSig)
        return ZipBadArchive;
    r.Skip(2); // version needed
    const uint32_t flag = r.U16LE(), method = r.U16LE();
    r.Skip(4); // date and time
    const uint32_t crc = r.U32LE(), compressed = r.U32LE(), uncompressed = r.U32LE();
    const uint32_t nameLength = r.U16LE(), extraLength = r.U16LE();
    if (method != ci.compressionMethod || (!raw && method != 0 && method != Z_DEFLATED))
        return ZipBadArchive;
    if (!(flag & kFlagDataDescriptor) &&
        (crc != ci.crc || compressed != ci.compressedSize || uncompressed != ci.uncompressedSize))
        return ZipBadArchive;
    if (nameLength != ci.nameLength)
        return ZipBadArchive;
    uint32_t len = kLocalHeaderSize + nameLength + extraLength;
    // The data must lie inside the archive; a stored entry's two sizes must agree.
    if (at + len + ci.compressedSize > limit)
        return ZipBadArchive;
    if (method == 0 && ci.compressedSize != ci.uncompressedSize)
        return ZipBadArchive;
    *localLength = len;
    return ZipOk;
}

} // namespace zipimp

int unzGetCurrentFileOffsetInfo(UnzipArchive* a, uint32_t* localHeaderOffset,
                                uint32_t* localHeaderLength, ZipEntryInfo* info) {
    if (!a)
        return ZipParamError;
    if (!a->currentValid)
        return ZipParamError;
    uint32_t len = 0;
    int err = CheckLocalHeader(a, &len, false);
    if (err != ZipOk)
        return err;
    if (localHeaderOffset)
        *localHeaderOffset = a->currentLocalOffset;
    if (localHeaderLength)
        *localHeaderLength = len;
    if (info)
        *info = a->currentInfo;
    return ZipOk;
}

int unzOpenCurrentFile(UnzipArchive* a) {
    return unzOpenCurrentFile3(a, nullptr, nullptr, 0, nullptr);
}

int unzOpenCurrentFile3(UnzipArchive* a, int* method, int* level, int raw, const char* password) {
    if (!a || (raw != 0 && raw != 1) || password)
        return ZipParamError;
    if (!a->currentValid)
        return ZipParamError;
    if (a->reader)
        unzCloseCurrentFile(a);
    uint32_t len = 0;
    if (CheckLocalHeader(a, &len, raw == 1) != ZipOk)
        return ZipBadArchive;
    auto* r = static_cast<ZipEntryReader*>(std::calloc(1, sizeof(ZipEntryReader)));
    if (!r)
        return ZipInternalError;
    r->buffer = static_cast<uint8_t*>(std::malloc(kBufferSize));
    if (!r->buffer) {
        std::free(r);
        return ZipInternalError;
    }
    const ZipEntryInfo& ci = a->currentInfo;
    r->method = ci.compressionMethod;
    if (method)
        *method = static_cast<int>(r->method);
    if (level) {
        *level = 6;
        uint32_t speed = ci.flag & 6;
        if (speed == 6)
            *level = 1;
        else if (speed == 4)
            *level = 2;
        else if (speed == 2)
            *level = 9;
    }
    r->raw = raw == 1;
    if (r->method == Z_DEFLATED && !r->raw) {
        int zerr = inflateInit2(&r->zs, -MAX_WBITS);
        if (zerr != Z_OK) {
            std::free(r->buffer);
            std::free(r);
            return zerr;
        }
        r->inflateStarted = true;
    }
    r->compressedLeft = ci.compressedSize;
    // A raw read delivers the compressed bytes, as a stored entry delivers its data.
    r->uncompressedLeft = r->raw ? ci.compressedSize : ci.uncompressedSize;
    r->expectedCrc = ci.crc;
    r->nextCompressed = a->currentLocalOffset + len;
    r->dataStart = r->nextCompressed;
    a->reader = r;
    return ZipOk;
}

int unzReadCurrentFile(UnzipArchive* a, void* buffer, uint32_t length) {
    if (!a || !a->reader)
        return ZipParamError;
    ZipEntryReader* r = a->reader;
    if (length == 0)
        return 0;
    if (!buffer)
        return ZipParamError;
    // Never more than the declared size: a deflate stream that runs on past it is not
    // inflated further (the CRC check at the close catches the damage).
    if (length > r->uncompressedLeft)
        length = r->uncompressedLeft;
    if (length > static_cast<uint32_t>(INT_MAX))
        length = static_cast<uint32_t>(INT_MAX);
    if (length == 0)
        return 0;

    uint8_t* out = static_cast<uint8_t*>(buffer);
    uint32_t delivered = 0;
    while (delivered < length) {
        if (r->zs.avail_in == 0 && r->compressedLeft > 0) {
            uint32_t n = r->compressedLeft < kBufferSize ? r->compressedLeft : kBufferSize;
            if (a->io.ReadAt(a->bytesBefore + r->nextCompressed, r->buffer, n) != ZipOk)
                return ZipErrIo;
            r->nextCompressed += n;
            r->compressedLeft -= n;
            r->zs.next_in = r->buffer;
            r->zs.avail_in = n;
        }
        uint32_t produced = 0;
        bool ended = false;
        if (r->method == 0 || r->raw) {
            uint32_t n = length - delivered;
            if (n > r->zs.avail_in)
                n = r->zs.avail_in;
            std::memcpy(out + delivered, r->zs.next_in, n);
            r->zs.next_in += n;
            r->zs.avail_in -= n;
            produced = n;
        } else {
            if (r->streamEnded)
                break;
            r->zs.next_out = out + delivered;
            r->zs.avail_out = length - delivered;
            uLong before = r->zs.total_out;
            // Noting stops inflate at every block's end, where data_type tells the bits of
            // the last input byte not yet used.
            int zerr = inflate(&r->zs, r->index ? Z_BLOCK : Z_SYNC_FLUSH);
            produced = static_cast<uint32_t>(r->zs.total_out - before);
            if (zerr == Z_STREAM_END) {
                r->streamEnded = true;
                ended = true;
            } else if (zerr == Z_BUF_ERROR) {
                // No progress possible: only when the input is used up (handled below).
            } else if (zerr < 0) {
                return zerr;
            } else if (r->zs.msg) {
                return Z_DATA_ERROR;
            }
        }
        if (!r->raw)
            r->crc = Crc32(r->crc, out + delivered, produced);
        r->uncompressedLeft -= produced;
        if (r->index && !ended && (r->zs.data_type & 128) && !(r->zs.data_type & 64)) {
            const uint64_t bit = (uint64_t(r->inBase) + r->zs.total_in) * 8 -
                                 uint64_t(r->zs.data_type & 7);
            r->index->Note(&r->zs, bit, a->currentInfo.uncompressedSize - r->uncompressedLeft,
                           r->crc);
        }
        delivered += produced;
        if (ended)
            break;
        if (produced == 0 && r->zs.avail_in == 0 && r->compressedLeft == 0)
            break;
    }
    // The data ended before the declared size: the entry is damaged. What was produced in this
    // call is handed out first; the next call reports the damage.
    if (delivered == 0 && r->uncompressedLeft > 0)
        return Z_DATA_ERROR;
    return static_cast<int>(delivered);
}

int unzCloseCurrentFile(UnzipArchive* a) {
    if (!a || !a->reader)
        return ZipParamError;
    ZipEntryReader* r = a->reader;
    int err = ZipOk;
    if (!r->raw && r->uncompressedLeft == 0 && r->crc != r->expectedCrc)
        err = ZipCrcError;
    if (r->index && err == ZipOk && r->uncompressedLeft == 0)
        r->index->Finish(a->currentInfo.uncompressedSize, r->crc, a->currentInfo.compressedSize,
                         uint64_t(a->bytesBefore) + r->dataStart);
    if (r->inflateStarted)
        inflateEnd(&r->zs);
    std::free(r->buffer);
    std::free(r);
    a->reader = nullptr;
    return err;
}

int unzNoteDeflateIndex(UnzipArchive* a, DeflateIndex* index) {
    if (!a || !a->reader || !index)
        return ZipParamError;
    ZipEntryReader* r = a->reader;
    if (r->raw || r->method != Z_DEFLATED || r->zs.total_out != 0 || r->zs.total_in != 0)
        return ZipParamError;
    r->index = index;
    index->ExpectSize(a->currentInfo.uncompressedSize);
    return ZipOk;
}

int unzSeekCurrentFile(UnzipArchive* a, const DeflateIndex* index, uint32_t offset,
                       uint32_t* at) {
    if (!a || !a->reader || !index || !at || !index->usable())
        return ZipParamError;
    ZipEntryReader* r = a->reader;
    const ZipEntryInfo& ci = a->currentInfo;
    if (r->raw || r->method != Z_DEFLATED || index->size() != ci.uncompressedSize ||
        index->crc() != ci.crc || index->compressed() != ci.compressedSize ||
        index->data_at() != uint64_t(a->bytesBefore) + r->dataStart)
        return ZipParamError;
    const uint32_t now = ci.uncompressedSize - r->uncompressedLeft;
    *at = now;
    const DeflateIndex::Checkpoint* c = index->CheckpointBefore(offset);
    if (!c)
        return ZipOk;
    const DeflateBoundary& b = index->boundaries()[c->boundary];
    if (offset >= now && b.out <= now)
        return ZipOk; // reading on from here is as near
    uint8_t window[DeflateIndex::kWindow];
    if (!index->Window(*c, window))
        return ZipErrIo;
    if (inflateReset(&r->zs) != Z_OK)
        return ZipInternalError;
    r->index = nullptr;
    uint32_t start = uint32_t(b.bit >> 3);
    if (const int used = int(b.bit & 7)) {
        uint8_t byte = 0;
        if (a->io.ReadAt(a->bytesBefore + r->dataStart + start, &byte, 1) != ZipOk)
            return ZipErrIo;
        if (inflatePrime(&r->zs, 8 - used, byte >> used) != Z_OK)
            return ZipInternalError;
        ++start;
    }
    if (c->length && inflateSetDictionary(&r->zs, window, c->length) != Z_OK)
        return ZipInternalError;
    r->inBase = start;
    r->nextCompressed = r->dataStart + start;
    r->compressedLeft = ci.compressedSize - start;
    r->zs.next_in = nullptr;
    r->zs.avail_in = 0;
    r->uncompressedLeft = ci.uncompressedSize - b.out;
    r->crc = b.crc;
    r->streamEnded = false;
    *at = b.out;
    return ZipOk;
}

int unzGetCurrentFileDataAt(UnzipArchive* a, uint64_t* at) {
    if (!a || !at || !a->currentValid)
        return ZipParamError;
    uint32_t len = 0;
    const int err = CheckLocalHeader(a, &len, false);
    if (err != ZipOk)
        return err;
    *at = uint64_t(a->bytesBefore) + a->currentLocalOffset + len;
    return ZipOk;
}

int unzReadArchiveBytes(UnzipArchive* a, uint32_t offset, void* buffer, uint32_t size) {
    if (!a || (!buffer && size))
        return ZipParamError;
    if (uint64_t(offset) + size > a->streamSize)
        return ZipParamError;
    // The open entry reads at positions of its own: the stream's position is not its state.
    return a->io.ReadAt(offset, buffer, size);
}

unsigned ZipXMLCallback(void* context, unsigned maxBytes, char* buffer, unsigned* delivered) {
    *delivered = 0;
    const int n = unzReadCurrentFile(static_cast<UnzipArchive*>(context), buffer, maxBytes);
    if (n < 0)
        return TranslateMiniZipErrToCoreErr(n);
    *delivered = static_cast<unsigned>(n);
    return 0;
}
