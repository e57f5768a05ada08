// Writing ZIP packages: creating an archive or opening one for adding, writing entries through
// zlib's raw deflate, and writing the central directory, which lives in memory as a list of
// 4,080-byte blocks until the close.
#include <cstdlib>
#include <cstring>

#include "core/crc32.h"
#include "core/zip-imp.h"

using namespace zipimp;

namespace {

// Entries are built in one ZipEntryWriter inside the archive: OpenEntry prepares the central
// header and writes or buffers the local one, writes gather output in the entry's buffer, and the
// close fills in CRC and sizes and appends the header to the directory. One entry is open at a
// time, and opening another closes it first. The Dir functions share a cursor and sizes kept in
// ZipArchive. WriteDirectory puts the blocks after the last entry, and CloseAndFree then releases
// the handle and the memory. A failure inside an entry goes through AbandonEntry, which drops that
// entry and leaves the archive open.
constexpr uint32_t kVersionNeeded = 20;
// Both versions go into the headers as they stand; 20 is the ZIP format's way of writing version
// 2.0, the level that covers deflate.
constexpr uint32_t kVersionMadeBy = 0;

} // namespace

namespace zipimp {

uint32_t TimeToDosDate(const ZipDateTime& d) {
    // A DOS date holds 1980 to 2107 in seven bits; a moment outside is held to the first or
    // the last moment it can say (1980 itself is year 0, not a year to subtract 80 from).
    if (d.year < 1980)
        return (1u << 5 | 1u) << 16;
    // The last moment is 31 December 2107, 23:59:58: year 127, month 12, day 31, and 29 as the
    // seconds, which are counted in twos.
    if (d.year > 2107)
        return ((127u << 9 | 12u << 5 | 31u) << 16) | (23u << 11 | 59u << 5 | 29u);
    // The month comes in counted from 0, hence the + 1. For 15 March 2024 this is 15 + 32 * 3 +
    // 512 * 44 = 22,639 (0x586F).
    const uint32_t date = (d.mday & 0x1F) + 32 * ((d.mon + 1) & 0x0F) + 512 * (d.year - 1980);
    // An odd second is rounded down, since the field counts pairs: 13:45:30 gives 15 + 32 * 45 +
    // 2048 * 13 = 28,079 (0x6DAF).
    const uint32_t time = (d.sec / 2 & 0x1F) + 32 * (d.min & 0x3F) + 2048 * (d.hour & 0x1F);
    return (date << 16) | (time & 0xFFFF);
}

// ---------------------------------------------------------------------------------------------
// The directory as a byte buffer. Every block but the last is full, so byte n lies in block
// n / 4,080 at n mod 4,080.

namespace {

// Walks the list from its head, so the cost grows with the index. Null when the list has fewer
// blocks, which DirCopyOut takes as the end and DirCopyIn as an error.
ZipDirBlock* BlockAt(ZipArchive* z, uint32_t index) {
    ZipDirBlock* b = z->firstBlock;
    while (b && index-- > 0)
        b = b->next;
    return b;
}

// The data area is left unset; usedBytes tells how much of it means anything. The caller links the
// block into the list.
ZipDirBlock* NewBlock() {
    auto* b = static_cast<ZipDirBlock*>(std::malloc(sizeof(ZipDirBlock)));
    if (!b)
        return nullptr;
    b->next = nullptr;
    b->freeBytes = kDirBlockData;
    b->usedBytes = 0;
    b->reserved = 0;
    return b;
}

/// Copies between the directory and memory at absolute offsets; the range must be in use.
void DirCopyOut(ZipArchive* z, uint32_t at, uint8_t* out, uint32_t n) {
    ZipDirBlock* b = BlockAt(z, at / kDirBlockData);
    uint32_t off = at % kDirBlockData;
    while (n > 0 && b) {
        // The range may cross blocks: 46 bytes at 4,070 come as 10 from the first block and 36
        // from the next. An offset beyond usedBytes would make this unsigned difference wrap,
        // which is why the callers check against dirSize first.
        uint32_t k = b->usedBytes - off < n ? b->usedBytes - off : n;
        std::memcpy(out, b->data + off, k);
        out += k;
        n -= k;
        off = 0;
        b = b->next;
    }
}

// Overwrites bytes already in use and never lengthens the directory; DirAppend does that. On an
// error the blocks before the failing one have already been changed.
int DirCopyIn(ZipArchive* z, uint32_t at, const uint8_t* in, uint32_t n) {
    ZipDirBlock* b = BlockAt(z, at / kDirBlockData);
    uint32_t off = at % kDirBlockData;
    while (n > 0) {
        if (!b)
            return ZipInternalError;
        uint32_t k = b->usedBytes > off ? b->usedBytes - off : 0;
        if (k > n)
            k = n;
        // Nothing in use at this offset means the range runs past the directory's end, so the copy
        // stops instead of writing into a block's free part.
        if (k == 0)
            return ZipInternalError;
        std::memcpy(b->data + off, in, k);
        in += k;
        n -= k;
        off = 0;
        b = b->next;
    }
    return ZipOk;
}

/// Moves `count` bytes at the cursor by `distance`; ranges checked by the caller.
int DirMove(ZipArchive* z, int64_t distance, uint32_t count) {
    if (distance == 0 || count == 0)
        return ZipOk;
    uint8_t* buf = static_cast<uint8_t*>(std::malloc(kBufferSize));
    if (!buf)
        return ZipInternalError;
    // The cursor marks the source and stays where it is, since both copies take absolute offsets.
    // The bytes at the target must be in use already, so DirInsert lengthens the directory before
    // it moves anything.
    const uint32_t start = z->dirCursor;
    int err = ZipOk;
    for (uint32_t done = 0; done < count && err == ZipOk;) {
        uint32_t chunk = count - done < kBufferSize ? count - done : kBufferSize;
        // From the end backwards when moving up, from the start forwards when moving down,
        // so that no byte is overwritten before it is moved.
        uint32_t src = distance > 0 ? start + count - done - chunk : start + done;
        DirCopyOut(z, src, buf, chunk);
        // Each chunk passes through `buf`, so source and target may overlap within a chunk too,
        // even when the distance is smaller than the chunk.
        err = DirCopyIn(z, static_cast<uint32_t>(src + distance), buf, chunk);
        done += chunk;
    }
    std::free(buf);
    return err;
}

} // namespace

void DirFree(ZipArchive* z) {
    ZipDirBlock* b = z->firstBlock;
    while (b) {
        ZipDirBlock* next = b->next;
        std::free(b);
        b = next;
    }
    // With pointers and counts back at zero the archive holds a valid empty directory, and a
    // second call finds nothing to free.
    z->firstBlock = z->lastBlock = nullptr;
    z->dirSize = z->dirBlocks = z->dirCursor = 0;
}

// Counts size and blocks afresh from the list, making the blocks the authority over the running
// totals that DirAppend and DirRemove keep.
void DirMeasure(ZipArchive* z) {
    uint32_t size = 0, blocks = 0;
    for (ZipDirBlock* b = z->firstBlock; b; b = b->next) {
        size += b->usedBytes;
        ++blocks;
    }
    z->dirSize = size;
    z->dirBlocks = blocks;
}

int DirSeek(ZipArchive* z, int64_t offset, int origin) {
    // A size of 0 may only mean that nobody has measured yet, so the blocks are counted before the
    // target is checked.
    if (z->dirSize == 0)
        DirMeasure(z);
    int64_t target = offset;
    if (origin == ZipSeekCur)
        target += z->dirCursor;
    else if (origin == ZipSeekEnd)
        target += z->dirSize;
    // The end itself is a valid place: a read of 0 bytes works there, a longer one fails. A
    // refused seek leaves the cursor where it was.
    if (target < 0 || target > z->dirSize)
        return ZipParamError;
    z->dirCursor = static_cast<uint32_t>(target);
    return ZipOk;
}

int DirRead(ZipArchive* z, void* buffer, uint32_t n) {
    // The sum is taken in 64 bits so that a large `n` cannot wrap round and pass the check. A read
    // is done whole or not at all, and the cursor moves only when it is done.
    if (static_cast<uint64_t>(z->dirCursor) + n > z->dirSize)
        return ZipParamError;
    DirCopyOut(z, z->dirCursor, static_cast<uint8_t*>(buffer), n);
    z->dirCursor += n;
    return ZipOk;
}

// Overwrites at the cursor within the present size. To put in something longer, DirInsert has to
// make room first; it leaves the cursor at the start of that room.
int DirWrite(ZipArchive* z, const void* data, uint32_t n) {
    if (static_cast<uint64_t>(z->dirCursor) + n > z->dirSize)
        return ZipInternalError;
    int err = DirCopyIn(z, z->dirCursor, static_cast<const uint8_t*>(data), n);
    if (err == ZipOk)
        z->dirCursor += n;
    return err;
}

// A failed read gives 0, just as a stored zero does, so a caller that must tell them apart checks
// the range itself or uses DirRead.
uint32_t DirRead16(ZipArchive* z) {
    uint8_t b[2];
    return DirRead(z, b, 2) == ZipOk ? get_ule16(b) : 0;
}

uint32_t DirRead32(ZipArchive* z) {
    uint8_t b[4];
    return DirRead(z, b, 4) == ZipOk ? get_ule32(b) : 0;
}

// Adds at the end whatever the cursor says, and does not move it. Null `data` appends zeros, which
// DirInsert uses to gain room.
int DirAppend(ZipArchive* z, const void* data, uint32_t n) {
    const uint8_t* in = static_cast<const uint8_t*>(data);
    while (n > 0) {
        // A new block is begun only when the last one has no free byte left, which keeps every
        // earlier block full as BlockAt's arithmetic needs.
        if (!z->lastBlock || z->lastBlock->freeBytes == 0) {
            ZipDirBlock* b = NewBlock();
            if (!b)
                return ZipInternalError;
            if (z->lastBlock)
                z->lastBlock->next = b;
            else
                z->firstBlock = b;
            z->lastBlock = b;
            z->dirBlocks++;
        }
        ZipDirBlock* b = z->lastBlock;
        uint32_t k = b->freeBytes < n ? b->freeBytes : n;
        if (in) {
            std::memcpy(b->data + b->usedBytes, in, k);
            in += k;
        } else {
            std::memset(b->data + b->usedBytes, 0, k);
        }
        b->usedBytes += k;
        b->freeBytes -= k;
        z->dirSize += k;
        n -= k;
    }
    return ZipOk;
}

// Closes the gap by moving the tail down, then trims the same number of bytes off the end of the
// list. Cutting them out of a middle block would leave it partly filled and break the offset
// arithmetic.
int DirRemove(ZipArchive* z, uint32_t offset, uint32_t length) {
    if (static_cast<uint64_t>(offset) + length > z->dirSize)
        return ZipParamError;
    if (length == 0)
        return ZipOk;
    z->dirCursor = offset + length;
    int err = DirMove(z, -static_cast<int64_t>(length), z->dirSize - offset - length);
    if (err != ZipOk)
        return err;
    uint32_t left = length;
    while (left > 0 && z->lastBlock) {
        ZipDirBlock* last = z->lastBlock;
        // With 4,100 bytes in two blocks, removing 46 takes the 20 in the last block, frees that
        // block, and takes the other 26 from the first, leaving 4,054.
        uint32_t k = last->usedBytes < left ? last->usedBytes : left;
        last->usedBytes -= k;
        last->freeBytes += k;
        left -= k;
        // The first block stays even when empty, so the list keeps its head and DirAppend can fill
        // it again.
        if (last->usedBytes == 0 && last != z->firstBlock) {
            // The list is linked forwards only, so the block before the last has to be searched
            // for from the head.
            ZipDirBlock* prev = z->firstBlock;
            while (prev->next != last)
                prev = prev->next;
            prev->next = nullptr;
            z->lastBlock = prev;
            z->dirBlocks--;
            std::free(last);
        }
    }
    z->dirSize -= length;
    z->dirCursor = offset;
    return ZipOk;
}

// Lengthens the directory at its end, then moves the tail up by `length`. The room at `offset` is
// not cleared and may still hold copies of the moved bytes, so the caller must overwrite all of
// it.
int DirInsert(ZipArchive* z, uint32_t offset, uint32_t length) {
    if (offset > z->dirSize)
        return ZipParamError;
    // Taken before DirAppend changes dirSize: only the old tail, from `offset` to the old end, has
    // to move.
    const uint32_t oldSize = z->dirSize;
    int err = DirAppend(z, nullptr, length);
    if (err != ZipOk)
        return err;
    z->dirCursor = offset;
    err = DirMove(z, length, oldSize - offset);
    z->dirCursor = offset;
    return err;
}

// Walks the headers from the start and compares names byte by byte, case included. With duplicate
// names the first one is found. `offset` and `length` are set only on success and cover the whole
// record, so they can go straight to DirRemove.
int DirFind(ZipArchive* z, const char* name, uint32_t* offset, uint32_t* length) {
    const size_t wanted = std::strlen(name);
    // Keeps a matching name within `buf`: only a header name of exactly this length is copied
    // there.
    if (wanted > kMaxNameLength)
        return ZipEndOfList;
    uint8_t h[kCentralHeaderSize];
    char buf[kMaxNameLength + 1];
    uint32_t at = 0;
    while (static_cast<uint64_t>(at) + kCentralHeaderSize <= z->dirSize) {
        DirCopyOut(z, at, h, kCentralHeaderSize);
        uint32_t n = get_ule16(h + 28);
        // A wrong signature or an empty name ends the search, because the lengths that lead to the
        // next header can no longer be relied on.
        if (get_ule32(h) != kCentralHeaderSig || n == 0)
            return ZipEndOfList;
        // Name, extra field and comment follow the 46 fixed bytes, so a header with an 8-byte name
        // and nothing else is 54 bytes long.
        uint32_t len = kCentralHeaderSize + n + get_ule16(h + 30) + get_ule16(h + 32);
        if (static_cast<uint64_t>(at) + len > z->dirSize)
            return ZipEndOfList;
        if (n == wanted) {
            DirCopyOut(z, at + kCentralHeaderSize, reinterpret_cast<uint8_t*>(buf), n);
            if (std::memcmp(buf, name, n) == 0) {
                *offset = at;
                *length = len;
                return ZipOk;
            }
        }
        at += len;
    }
    return ZipEndOfList;
}

// Corrects the local header offsets after bytes in the file have moved. With threshold 1,000 and
// delta -200, an entry at 1,000 keeps its offset and one at 1,500 becomes 1,300. Offsets are
// compared as stored, so both are counted without bytesBefore.
void DirShiftOffsets(ZipArchive* z, uint32_t threshold, int64_t delta) {
    if (delta == 0)
        return;
    uint8_t h[kCentralHeaderSize];
    uint32_t at = 0;
    while (static_cast<uint64_t>(at) + kCentralHeaderSize <= z->dirSize) {
        DirCopyOut(z, at, h, kCentralHeaderSize);
        if (get_ule32(h) != kCentralHeaderSig)
            return;
        uint32_t local = get_ule32(h + 42);
        if (local > threshold) {
            uint8_t v[4];
            put_le32(static_cast<uint32_t>(local + delta), v);
            DirCopyIn(z, at + 42, v, 4);
        }
        at += kCentralHeaderSize + get_ule16(h + 28) + get_ule16(h + 30) + get_ule16(h + 32);
    }
}

} // namespace zipimp

// ---------------------------------------------------------------------------------------------
// Opening

namespace {

// On an error whatever was allocated for the archive stays in `z`, and zipOpen2 frees it. The
// comment handed out belongs to the archive and lives as long as it does.
int ReadExisting(ZipArchive* z, const char** comment) {
    EndRecord end{};
    int err = FindEndRecord(z->io, &end);
    if (err != ZipOk)
        return err;
    z->comment = static_cast<char*>(std::malloc(end.commentLength + 1));
    if (!z->comment)
        return ZipInternalError;
    uint32_t have = 0;
    if (z->io.Size(&have) != ZipOk)
        return ZipErrIo;
    // A comment cut short by the end of the file keeps what is there.
    uint32_t commentAt = end.position + kEndRecordSize;
    uint32_t n = have - commentAt < end.commentLength ? have - commentAt : end.commentLength;
    if (z->io.ReadAt(commentAt, z->comment, n) != ZipOk)
        return ZipErrIo;
    z->comment[n] = 0;
    if (comment)
        *comment = z->comment;

    // Bytes put in front of the archive are not counted in its stored offsets. With 100 of them, a
    // directory recorded at 5,000 is read at 5,100; the writing side subtracts the same amount.
    z->bytesBefore = end.bytesBefore;
    uint8_t* piece = static_cast<uint8_t*>(std::malloc(kDirBlockData));
    if (!piece)
        return ZipInternalError;
    const uint32_t dirAt = end.dirOffset + end.bytesBefore;
    err = z->io.Seek(dirAt);
    for (uint32_t done = 0; err == ZipOk && done < end.dirSize;) {
        // Pieces of one block's size, appended to an empty directory, fill one block each.
        uint32_t k = end.dirSize - done < kDirBlockData ? end.dirSize - done : kDirBlockData;
        err = z->io.ReadExact(piece, k);
        if (err == ZipOk)
            err = DirAppend(z, piece, k);
        done += k;
    }
    std::free(piece);
    if (err != ZipOk)
        return err;
    // Where the file is cut if the archive is closed without entries: just behind the bytes that
    // came before it.
    z->beginPosition = end.bytesBefore;
    z->entryCount = end.entryCount;
    DirMeasure(z);
    // New entries overwrite the old directory; the close writes the new one after them.
    return z->io.Seek(dirAt);
}

void FreeArchive(ZipArchive* z) {
    DirFree(z);
    std::free(z->entry.centralHeader);
    std::free(z->entry.buffer);
    // Has to come before the kept blocks are freed: deflateEnd hands its memory to KeptFree, which
    // looks it up in the slots. With the slots already emptied it would free the same memory a
    // second time.
    if (z->entry.streamStarted)
        deflateEnd(&z->entry.zs);
    zipimp::FreeDeflateBlocks(&z->deflateBlocks);
    std::free(z->comment);
    std::free(z);
}

} // namespace

namespace zipimp {
// Closes the handle without writing a directory. The callbacks live inside `z`, so the close comes
// before the memory is freed.
void AbandonArchive(ZipArchive* z) {
    if (!z)
        return;
    z->io.cb.close(z->io.cb.opaque, z->io.stream);
    FreeArchive(z);
}
} // namespace zipimp

ZipArchive* zipOpen2(const char* path, int appendMode, const char** comment,
                     const ZipIoCallbacks* callbacks) {
    if (comment)
        *comment = nullptr;
    int mode;
    switch (appendMode) {
    case ZipAppendCreate:
        mode = ZipModeRead | ZipModeWrite | ZipModeCreate;
        break;
    case ZipAppendCreateAfter:
    case ZipAppendAddInZip:
        mode = ZipModeRead | ZipModeWrite | ZipModeExisting;
        break;
    default:
        return nullptr;
    }
    // Zeroed memory makes null pointers and cleared flags of everything not yet set, so
    // FreeArchive can take down an archive that is only partly opened.
    auto* z = static_cast<ZipArchive*>(std::calloc(1, sizeof(ZipArchive)));
    if (!z)
        return nullptr;
    if (callbacks)
        z->io.cb = *callbacks;
    else
        fill_fopen_filefunc(&z->io.cb);
    z->io.stream = z->io.cb.open(z->io.cb.opaque, path, mode);
    if (!z->io.stream) {
        std::free(z);
        return nullptr;
    }
    int err = ZipOk;
    if (appendMode == ZipAppendCreateAfter) {
        // The new archive follows what the file holds; its offsets count from the file's start.
        err = z->io.Seek(0, ZipSeekEnd);
    }
    // For a new archive this is 0 or the end of the existing file. bytesBefore stays 0 in both
    // cases; ReadExisting sets both when entries are added.
    z->beginPosition = z->io.Tell();
    if (err == ZipOk && appendMode == ZipAppendAddInZip)
        err = ReadExisting(z, comment);
    if (err != ZipOk) {
        // ReadExisting may already have handed out the comment, which FreeArchive is about to
        // free.
        if (comment)
            *comment = nullptr;
        z->io.cb.close(z->io.cb.opaque, z->io.stream);
        FreeArchive(z);
        return nullptr;
    }
    return z;
}

// ---------------------------------------------------------------------------------------------
// Entries

namespace zipimp {

// A failed entry's bytes go out of the file again, so that the archive holds only the complete
// entries before it.
int AbandonEntry(ZipArchive* z, int failure) {
    ZipEntryWriter& e = z->entry;
    int err = failure;
    int removed = ZipErrIo;
    // Cutting bytes out needs a file that can be shortened. Without a resize callback the position
    // only goes back to the entry's start.
    if (z->io.cb.resize) {
        uint32_t pos = z->io.Tell();
        uint32_t start = e.localHeaderPosition;
        removed = RemoveRange(z->io, start, pos > start ? pos - start : 0);
        if (removed != ZipOk)
            err = removed;
    }
    if (removed != ZipOk && z->io.cb.resize == nullptr)
        z->io.Seek(e.localHeaderPosition); // later entries overwrite what was written
    if (e.streamStarted)
        deflateEnd(&e.zs);
    // Flag and pointers are cleared because FreeArchive looks at the same fields and would
    // otherwise end the stream or free the buffers twice.
    e.streamStarted = false;
    std::free(e.centralHeader);
    e.centralHeader = nullptr;
    std::free(e.buffer);
    e.buffer = nullptr;
    z->entryOpen = false;
    return err;
}

} // namespace zipimp

namespace {

int FlushOutput(ZipArchive* z) {
    ZipEntryWriter& e = z->entry;
    if (e.pending == 0)
        return ZipOk;
    if (z->io.WriteExact(e.buffer, e.pending) != ZipOk)
        return ZipErrIo;
    // Counted only once the write has succeeded. The total includes the local header, which the
    // close subtracts to get the compressed size.
    e.written += e.pending;
    e.pending = 0;
    return ZipOk;
}

/// One deflate call into the entry's output buffer, written out first when it is full; its
/// zlib result in `zerr`. ZipErrIo when the buffer cannot be written.
int DeflateStep(ZipArchive* z, int flush, int* zerr) {
    ZipEntryWriter& e = z->entry;
    // Emptying a full buffer first means deflate gets at least one byte of room, so repeated calls
    // can make progress.
    if (e.pending == kBufferSize && FlushOutput(z) != ZipOk)
        return ZipErrIo;
    e.zs.next_out = e.buffer + e.pending;
    e.zs.avail_out = kBufferSize - e.pending;
    uint32_t before = e.zs.avail_out;
    *zerr = deflate(&e.zs, flush);
    e.pending += before - e.zs.avail_out;
    return ZipOk;
}

} // namespace

int zipOpenNewFileInZip(ZipArchive* z, const char* name, const ZipFileInfo* info,
                        const void* extraLocal, uint32_t extraLocalSize, const void* extraGlobal,
                        uint32_t extraGlobalSize, const char* comment, int method, int level) {
    return zipOpenNewFileInZip2(z, name, info, extraLocal, extraLocalSize, extraGlobal,
                                extraGlobalSize, comment, method, level, 0);
}

int zipOpenNewFileInZip2(ZipArchive* z, const char* name, const ZipFileInfo* info,
                         const void* extraLocal, uint32_t extraLocalSize, const void* extraGlobal,
                         uint32_t extraGlobalSize, const char* comment, int method, int level,
                         int raw) {
    // Negative window bits ask zlib for raw deflate, without the zlib header and checksum, as ZIP
    // entries need.
    return zipOpenNewFileInZip3(z, name, info, extraLocal, extraLocalSize, extraGlobal,
                                extraGlobalSize, comment, method, level, raw, -MAX_WBITS, 8,
                                Z_DEFAULT_STRATEGY, nullptr);
}

int zipOpenNewFileInZip3(ZipArchive* z, const char* name, const ZipFileInfo* info,
                         const void* extraLocal, uint32_t extraLocalSize, const void* extraGlobal,
                         uint32_t extraGlobalSize, const char* comment, int method, int level,
                         int raw, int windowBits, int memLevel, int strategy,
                         const char* password) {
    // Encryption is not done here, so any password, even an empty one, is refused rather than
    // ignored.
    if (!z || (raw != 0 && raw != 1) || password)
        return ZipParamError;
    // A raw entry's data is already compressed: any method may be copied, none is applied.
    if (raw ? (method < 0 || method > 0xFFFF) : (method != 0 && method != Z_DEFLATED))
        return ZipParamError;
    if (!name)
        name = "-";
    const size_t nameLen = std::strlen(name);
    const size_t commentLen = comment ? std::strlen(comment) : 0;
    // Each length goes into a 16-bit header field. A length without its data is refused as well,
    // since OpenEntry copies from these pointers.
    if (nameLen > 0xFFFF || commentLen > 0xFFFF || extraLocalSize > 0xFFFF ||
        extraGlobalSize > 0xFFFF || (extraLocalSize && !extraLocal) ||
        (extraGlobalSize && !extraGlobal))
        return ZipParamError;
    // Holds only borrowed pointers, which is enough because OpenEntry copies or writes all of it
    // before returning. sizesKnown stays false, so the local header gets its sizes at the close.
    NewEntry d{};
    d.name = name;
    d.nameLength = static_cast<uint32_t>(nameLen);
    d.extraLocal = extraLocal;
    d.extraLocalLength = extraLocalSize;
    d.extraGlobal = extraGlobal;
    d.extraGlobalLength = extraGlobalSize;
    d.comment = comment;
    d.commentLength = static_cast<uint32_t>(commentLen);
    d.versionMadeBy = kVersionMadeBy;
    d.versionNeeded = kVersionNeeded;
    d.flag = info ? info->flag : 0;
    // Bits 1 and 2 of the flag tell how hard deflate tried: 2 for the strongest levels, 4 for
    // fast, 6 for the fastest. A raw entry keeps the caller's flag, since its data was compressed
    // elsewhere.
    if (!raw) {
        if (level == 8 || level == 9)
            d.flag |= 2;
        if (level == 2)
            d.flag |= 4;
        if (level == 1)
            d.flag |= 6;
    }
    d.method = static_cast<uint32_t>(method);
    // A ready DOS date wins over the broken-down one. Without `info` the field stays 0.
    if (info)
        d.dosDate = info->dosDate ? info->dosDate : TimeToDosDate(info->date);
    d.internalAttributes = info ? info->internalAttributes : 0;
    d.externalAttributes = info ? info->externalAttributes : 0;
    d.level = level;
    d.raw = raw;
    d.windowBits = windowBits;
    d.memLevel = memLevel;
    d.strategy = strategy;
    return OpenEntry(z, d);
}

namespace zipimp {

// Lets one entry's deflate memory serve the next. Streams opened with the same settings ask for
// the same sizes, so after the first entry the requests are met from the slots.
voidpf KeptAlloc(voidpf opaque, uInt items, uInt size) {
    auto* kept = static_cast<DeflateBlocks*>(opaque);
    // Widened before multiplying, so that where size_t has 64 bits the product of two 32-bit
    // numbers cannot wrap.
    const size_t bytes = size_t(items) * size;
    for (DeflateBlocks::Slot& s : kept->slots) {
        // Only an exact size fits; a larger free block is passed over.
        if (s.block && !s.inUse && s.size == bytes) {
            s.inUse = true;
            return s.block;
        }
    }
    void* block = std::malloc(bytes);
    if (!block)
        return Z_NULL;
    for (DeflateBlocks::Slot& s : kept->slots) {
        if (!s.block) {
            s = DeflateBlocks::Slot{block, bytes, true};
            break;
        }
    }
    return block; // with every slot taken, a block of its own, freed as usual
}

// A block in a slot is only marked free and stays allocated until FreeDeflateBlocks. One that
// found no slot goes back to the heap at once.
void KeptFree(voidpf opaque, voidpf address) {
    auto* kept = static_cast<DeflateBlocks*>(opaque);
    for (DeflateBlocks::Slot& s : kept->slots) {
        if (s.block == address) {
            s.inUse = false;
            return;
        }
    }
    std::free(address);
}

// Every stream that drew on these blocks must have ended before, since blocks in use are freed
// too. The emptied slots can be filled again.
void FreeDeflateBlocks(DeflateBlocks* blocks) {
    for (DeflateBlocks::Slot& s : blocks->slots) {
        std::free(s.block);
        s = DeflateBlocks::Slot{nullptr, 0, false};
    }
}

int OpenEntry(ZipArchive* z, const NewEntry& d) {
    // A raw entry whose totals were never given cannot be closed this way: the close takes it out
    // and its error ends this call too. Such an entry needs zipCloseFileInZipRaw first.
    if (z->entryOpen) {
        int err = zipCloseFileInZip(z);
        if (err != ZipOk)
            return err;
    }
    ZipEntryWriter& e = z->entry;
    std::memset(&e, 0, sizeof(e));
    e.flag = d.flag;
    e.raw = d.raw;
    if (d.raw && (e.flag & kFlagDataDescriptor)) {
        // The sizes go into the headers. Only an encrypted entry keeps its descriptor: with
        // the bit set its password check byte comes from the time, not from the CRC.
        if (e.flag & kFlagEncrypted)
            e.descriptor = true;
        else
            e.flag &= ~kFlagDataDescriptor;
    }
    e.method = static_cast<int>(d.method);
    e.dosDate = d.dosDate;
    // The later steps start from here: the close finds the size fields by it, and AbandonEntry
    // cuts or rewinds to it.
    e.localHeaderPosition = z->io.Tell();

    // The central header is built whole at the start, while the caller's name, extra field and
    // comment are at hand. CRC and sizes stay zero until the close.
    e.centralHeaderSize = kCentralHeaderSize + d.nameLength + d.extraGlobalLength + d.commentLength;
    e.centralHeader = static_cast<uint8_t*>(std::malloc(e.centralHeaderSize));
    e.buffer = static_cast<uint8_t*>(std::malloc(kBufferSize));
    if (!e.centralHeader || !e.buffer) {
        std::free(e.centralHeader);
        std::free(e.buffer);
        e.centralHeader = e.buffer = nullptr;
        return ZipInternalError;
    }
    uint8_t* c = e.centralHeader;
    std::memset(c, 0, kCentralHeaderSize);
    put_le32(kCentralHeaderSig, c);
    put_le16(d.versionMadeBy, c + 4);
    put_le16(d.versionNeeded, c + 6);
    put_le16(e.flag, c + 8);
    put_le16(d.method, c + 10);
    put_le32(e.dosDate, c + 12);
    put_le16(d.nameLength, c + 28);
    put_le16(d.extraGlobalLength, c + 30);
    put_le16(d.commentLength, c + 32);
    put_le16(d.internalAttributes, c + 36);
    put_le32(d.externalAttributes, c + 38);
    // Stored without the bytes in front of the archive: a header at 5,100 with 100 bytes before it
    // is recorded as 5,000.
    put_le32(e.localHeaderPosition - z->bytesBefore, c + 42);
    std::memcpy(c + kCentralHeaderSize, d.name, d.nameLength);
    if (d.extraGlobalLength)
        std::memcpy(c + kCentralHeaderSize + d.nameLength, d.extraGlobal, d.extraGlobalLength);
    if (d.commentLength)
        std::memcpy(c + kCentralHeaderSize + d.nameLength + d.extraGlobalLength, d.comment,
                    d.commentLength);

    // The deflate stream is prepared before anything reaches the file, so that its failure
    // leaves no stray local header behind.
    if (d.method == Z_DEFLATED && !d.raw) {
        e.zs.zalloc = KeptAlloc;
        e.zs.zfree = KeptFree;
        e.zs.opaque = &z->deflateBlocks;
        int zerr =
            deflateInit2(&e.zs, d.level, Z_DEFLATED,
                         d.windowBits > 0 ? -d.windowBits : d.windowBits, d.memLevel, d.strategy);
        if (zerr != Z_OK) {
            std::free(e.centralHeader);
            std::free(e.buffer);
            e.centralHeader = e.buffer = nullptr;
            // zlib's own code goes to the caller. No entry is open yet and nothing was written, so
            // there is nothing to abandon.
            return zerr;
        }
        e.streamStarted = true;
    }

    uint8_t l[kLocalHeaderSize];
    std::memset(l, 0, sizeof(l));
    put_le32(kLocalHeaderSig, l);
    put_le16(d.versionNeeded, l + 4);
    put_le16(e.flag, l + 6);
    put_le16(d.method, l + 8);
    put_le32(e.dosDate, l + 10);
    // When the caller knows the sizes they are written now and remembered. If the close arrives at
    // the same values, it need not go back to this header.
    if (d.sizesKnown) {
        put_le32(d.crc, l + 14);
        put_le32(d.compressedSize, l + 18);
        put_le32(d.uncompressedSize, l + 22);
        e.sizesWritten = true;
        e.writtenCrc = d.crc;
        e.writtenCompressed = d.compressedSize;
        e.writtenUncompressed = d.uncompressedSize;
    }
    put_le16(d.nameLength, l + 26);
    put_le16(d.extraLocalLength, l + 28);
    z->entryOpen = true;
    // The 30 fixed bytes, the name and the local extra field; an 8-byte name alone gives 38.
    e.headerBytes = kLocalHeaderSize + d.nameLength + d.extraLocalLength;
    if (d.raw && e.headerBytes <= kBufferSize) {
        // A raw entry's header waits in the output buffer and reaches the file with its first
        // data, in one write: copies of many small entries are bound by the calls they make.
        std::memcpy(e.buffer, l, kLocalHeaderSize);
        std::memcpy(e.buffer + kLocalHeaderSize, d.name, d.nameLength);
        if (d.extraLocalLength)
            std::memcpy(e.buffer + kLocalHeaderSize + d.nameLength, d.extraLocal,
                        d.extraLocalLength);
        // `written` stays 0 here, because FlushOutput will count the header when it goes out. The
        // direct path below counts it at once, so both give the same compressed size.
        e.pending = e.headerBytes;
        return ZipOk;
    }
    int err = z->io.WriteExact(l, kLocalHeaderSize);
    if (err == ZipOk)
        err = z->io.WriteExact(d.name, d.nameLength);
    if (err == ZipOk)
        err = z->io.WriteExact(d.extraLocal, d.extraLocalLength);
    e.written = e.headerBytes;
    if (err != ZipOk)
        return AbandonEntry(z, ZipErrIo);
    return ZipOk;
}

} // namespace zipimp

// An error from a write or from deflate takes the whole entry out, so the caller cannot go on with
// it and must open a new one.
int zipWriteInFileInZip(ZipArchive* z, const void* data, uint32_t length) {
    if (!z || !z->entryOpen)
        return ZipParamError;
    if (length == 0)
        return ZipOk;
    if (!data)
        return ZipParamError;
    ZipEntryWriter& e = z->entry;
    // The sizes are 32-bit fields; an entry that would outgrow them is refused, not wrapped.
    if (static_cast<uint64_t>(e.uncompressed) + length > 0xFFFFFFFFull)
        return AbandonEntry(z, ZipParamError);
    // A raw entry's bytes are compressed, and their CRC would not be the text's; the close is
    // given the right one.
    if (!e.raw)
        e.crc = Crc32(e.crc, data, length);
    // For a raw entry this counts compressed bytes, holding them to the same 32-bit limit, until
    // the close puts the real size in its place.
    e.uncompressed += length;
    const uint8_t* in = static_cast<const uint8_t*>(data);
    if (e.method == 0 || e.raw) {
        while (length > 0) {
            if (e.pending == kBufferSize && FlushOutput(z) != ZipOk)
                return AbandonEntry(z, ZipErrIo);
            // Only with an empty buffer, since bytes waiting there, a raw entry's header among
            // them, must reach the file first.
            if (e.pending == 0 && length >= kBufferSize) {
                // A piece that would fill the buffer goes out as it stands.
                if (z->io.WriteExact(in, length) != ZipOk)
                    return AbandonEntry(z, ZipErrIo);
                e.written += length;
                return ZipOk;
            }
            uint32_t k = kBufferSize - e.pending < length ? kBufferSize - e.pending : length;
            std::memcpy(e.buffer + e.pending, in, k);
            e.pending += k;
            in += k;
            length -= k;
        }
        return ZipOk;
    }
    e.zs.next_in = const_cast<Bytef*>(in);
    e.zs.avail_in = length;
    // Runs until deflate has taken all the input, because it points into the caller's memory.
    // Output may still be held inside zlib until the close finishes the stream.
    while (e.zs.avail_in > 0) {
        int zerr = Z_OK;
        if (DeflateStep(z, Z_NO_FLUSH, &zerr) != ZipOk)
            return AbandonEntry(z, ZipErrIo);
        // Z_BUF_ERROR only says that a call could make no progress; the stream stays usable.
        if (zerr != Z_OK && zerr != Z_BUF_ERROR)
            return AbandonEntry(z, zerr);
    }
    return ZipOk;
}

int zipCloseFileInZip(ZipArchive* z) {
    if (!z || !z->entryOpen)
        return ZipParamError;
    // Only the caller knows a raw entry's CRC and size: closing it without them would write
    // a damaged entry, so it is taken out again.
    if (z->entry.precompressed)
        return zipCloseFileInZipRaw(z, z->entry.givenUncompressed, z->entry.givenCrc);
    if (z->entry.raw)
        return AbandonEntry(z, ZipParamError);
    // The zeros are not used: an entry that is not raw has its own running CRC and size.
    return zipCloseFileInZipRaw(z, 0, 0);
}

// Lends the archive's kept blocks to a stream of the caller's. Call it before deflateInit, and end
// the stream before the archive is closed, which frees the blocks.
void zipDeflateAllocator(ZipArchive* z, z_stream* zs) {
    if (!z || !zs)
        return;
    zs->zalloc = zipimp::KeptAlloc;
    zs->zfree = zipimp::KeptFree;
    zs->opaque = &z->deflateBlocks;
}

// Lets the caller supply finished deflate data for an entry opened as an ordinary deflated one.
// Then follow zipWriteInFileInZip with the compressed bytes, zipSetDeflatedTotals, and the close.
int zipTakeOverDeflate(ZipArchive* z) {
    if (!z || !z->entryOpen)
        return ZipParamError;
    ZipEntryWriter& e = z->entry;
    // Only before the first byte of text: after that the entry's own stream holds data that would
    // be lost.
    if (e.raw || e.method != Z_DEFLATED || !e.streamStarted || e.uncompressed != 0 ||
        e.zs.total_out != 0)
        return ZipParamError;
    // Ending the stream puts its blocks back in the slots, where one prepared by
    // zipDeflateAllocator can pick them up.
    deflateEnd(&e.zs);
    e.streamStarted = false;
    // Writes now pass through uncompressed, while the method in the headers remains deflate.
    e.raw = 1;
    e.precompressed = true;
    return ZipOk;
}

// Has to be called before zipCloseFileInZip, which writes whatever totals are set then; a later
// call replaces an earlier one.
int zipSetDeflatedTotals(ZipArchive* z, uint32_t uncompressedSize, uint32_t crc, bool text) {
    if (!z || !z->entryOpen || !z->entry.precompressed)
        return ZipParamError;
    z->entry.givenUncompressed = uncompressedSize;
    z->entry.givenCrc = crc;
    z->entry.givenText = text;
    return ZipOk;
}

// Finishes the data, then the central header, then the local one. The two arguments count only for
// a raw entry.
int zipCloseFileInZipRaw(ZipArchive* z, uint32_t uncompressedSize, uint32_t crc) {
    if (!z || !z->entryOpen)
        return ZipParamError;
    ZipEntryWriter& e = z->entry;
    const uint32_t headerBytes = e.headerBytes;
    uint64_t compressed = 0;
    if (e.raw) {
        e.crc = crc;
        e.uncompressed = uncompressedSize;
    } else if (e.method == Z_DEFLATED) {
        e.zs.next_in = nullptr;
        e.zs.avail_in = 0;
        // What deflate still holds may exceed the buffer, so it is called until it reports the
        // stream's end, with DeflateStep writing out each full buffer.
        for (;;) {
            int zerr = Z_OK;
            if (DeflateStep(z, Z_FINISH, &zerr) != ZipOk)
                return AbandonEntry(z, ZipErrIo);
            if (zerr == Z_STREAM_END)
                break;
            if (zerr != Z_OK && zerr != Z_BUF_ERROR)
                return AbandonEntry(z, ZipErrIo);
        }
    }
    if (FlushOutput(z) != ZipOk)
        return AbandonEntry(z, ZipErrIo);
    // Taken after the flush and before the descriptor, which is not part of the data: 1,038 bytes
    // written with a 38-byte header make 1,000.
    compressed = static_cast<uint64_t>(e.written) - headerBytes;
    if (e.descriptor) {
        uint8_t dd[16];
        put_le32(kDataDescriptorSig, dd);
        put_le32(e.crc, dd + 4);
        put_le32(static_cast<uint32_t>(compressed), dd + 8);
        put_le32(e.uncompressed, dd + 12);
        if (z->io.WriteExact(dd, sizeof(dd)) != ZipOk) {
            e.written += sizeof(dd); // what may have reached the file goes with the entry
            return AbandonEntry(z, ZipErrIo);
        }
        e.written += sizeof(dd);
    }
    // Bit 0 of the internal attributes marks text. It comes from the caller's totals or from
    // zlib's own guess, and is only ever added to what was set at the opening.
    uint32_t internal = get_ule16(e.centralHeader + 36);
    if (e.precompressed && e.givenText)
        internal |= 1;
    if (e.method == Z_DEFLATED && !e.raw) {
        if (e.zs.data_type == Z_TEXT)
            internal |= 1;
        deflateEnd(&e.zs);
        e.streamStarted = false;
    }
    uint8_t* c = e.centralHeader;
    put_le32(e.crc, c + 16);
    put_le32(static_cast<uint32_t>(compressed), c + 20);
    put_le32(e.uncompressed, c + 24);
    put_le16(internal, c + 36);
    int err = DirAppend(z, c, e.centralHeaderSize);
    if (err != ZipOk)
        return AbandonEntry(z, err);

    // Going back costs a write and a seek, so it is left out when the header already holds these
    // values, as in a copy whose sizes were known.
    if (!e.sizesWritten || e.writtenCrc != e.crc || e.writtenCompressed != compressed ||
        e.writtenUncompressed != e.uncompressed) {
        uint8_t sizes[12];
        put_le32(e.crc, sizes);
        put_le32(static_cast<uint32_t>(compressed), sizes + 4);
        put_le32(e.uncompressed, sizes + 8);
        const uint32_t pos = z->io.Tell();
        // CRC, compressed and uncompressed size lie side by side from byte 14 of the local header,
        // so one 12-byte write covers them. The position then returns to the entry's end, where
        // the next one starts.
        err = z->io.WriteAt(e.localHeaderPosition + 14, sizes, sizeof(sizes));
        if (err == ZipOk)
            err = z->io.Seek(pos);
    }
    std::free(e.centralHeader);
    e.centralHeader = nullptr;
    std::free(e.buffer);
    e.buffer = nullptr;
    z->entryOpen = false;
    if (err != ZipOk) {
        // The header is already in the directory: take it out again with the entry's bytes.
        DirRemove(z, z->dirSize - e.centralHeaderSize, e.centralHeaderSize);
        z->entryOpen = true;
        return AbandonEntry(z, err);
    }
    // Counted last, so a failed entry never shows in the number written to the end record.
    z->entryCount++;
    DirMeasure(z);
    return ZipOk;
}

// ---------------------------------------------------------------------------------------------
// Closing

namespace zipimp {

int WriteDirectory(ZipArchive* z, const char* globalComment) {
    if (z->entryOpen) {
        int err = zipCloseFileInZip(z);
        if (err != ZipOk)
            return err;
    }
    // The caller's comment comes first, then the one read from the opened archive. An empty string
    // counts as given and so removes the old comment.
    const char* comment = globalComment ? globalComment : z->comment;
    size_t commentLen = comment ? std::strlen(comment) : 0;
    if (commentLen > 0xFFFF)
        return ZipParamError;

    // The start of the directory, needed for the end record and for taking a failed attempt off
    // again.
    const uint32_t p = z->io.Tell();
    int err = ZipOk;
    uint32_t dirBytes = 0;
    for (ZipDirBlock* b = z->firstBlock; b && err == ZipOk; b = b->next) {
        err = z->io.WriteExact(b->data, b->usedBytes);
        dirBytes += b->usedBytes;
    }
    if (err == ZipOk) {
        if (z->entryCount == 0) {
            // No entries, no end record: the file keeps only what came before the archive.
            if (z->io.cb.resize &&
                z->io.cb.resize(z->io.cb.opaque, z->io.stream, z->beginPosition) != 0)
                err = ZipErrIo;
        } else {
            uint8_t rec[kEndRecordSize];
            // The field has 16 bits, so 70,000 entries are recorded as 65,535.
            uint32_t count = z->entryCount > 0xFFFF ? 0xFFFF : z->entryCount;
            put_le32(kEndRecordSig, rec);
            put_le16(0, rec + 4);
            put_le16(0, rec + 6);
            put_le16(count, rec + 8);
            put_le16(count, rec + 10);
            put_le32(dirBytes, rec + 12);
            put_le32(p - z->bytesBefore, rec + 16);
            put_le16(static_cast<uint32_t>(commentLen), rec + 20);
            err = z->io.WriteExact(rec, kEndRecordSize);
            if (err == ZipOk)
                err = z->io.WriteExact(comment, static_cast<uint32_t>(commentLen));
            // Old directory or comment bytes may reach further than the new ones; cutting here
            // makes the end record and its comment the last thing in the file.
            if (err == ZipOk && z->io.cb.resize &&
                z->io.cb.resize(z->io.cb.opaque, z->io.stream, z->io.Tell()) != 0)
                err = ZipErrIo;
        }
    }
    if (err != ZipOk) {
        // Take the partial directory off again; the handle stays for another try.
        uint32_t size = 0;
        int removed = ZipErrIo;
        if (z->io.cb.resize && z->io.Size(&size) == ZipOk)
            removed = RemoveRange(z->io, p, size > p ? size - p : 0);
        (void)z->io.Seek(p); // a failed seek shows in the next call; the failure is reported
        // Once the partial directory is gone this is a plain write error; otherwise the removal's
        // own error is returned. Entries and directory stay in memory either way.
        return removed == ZipOk ? ZipErrIo : removed;
    }
    return ZipOk;
}

// The memory goes even when closing the handle fails, so `z` must not be used after this call
// whatever it returns.
int CloseAndFree(ZipArchive* z) {
    int err = z->io.cb.close(z->io.cb.opaque, z->io.stream) == 0 ? ZipOk : ZipErrIo;
    FreeArchive(z);
    return err;
}

} // namespace zipimp

int zipClose(ZipArchive* z, const char* globalComment) {
    if (!z)
        return ZipParamError;
    // On an error here the archive stays open and still belongs to the caller, who can try again
    // or give it up with zipAbandon.
    int err = WriteDirectory(z, globalComment);
    if (err != ZipOk)
        return err;
    return CloseAndFree(z);
}

// The first half of zipClose, for a caller with something to do before the handle goes.
// zipCloseWritten is the second half.
int zipWriteDirectory(ZipArchive* z, const char* globalComment) {
    return z ? WriteDirectory(z, globalComment) : ZipParamError;
}

// Writes no directory itself, so zipWriteDirectory must have succeeded before.
int zipCloseWritten(ZipArchive* z) {
    return z ? CloseAndFree(z) : ZipParamError;
}

// Frees everything and leaves the file as it stands, without a new directory or end record.
void zipAbandon(ZipArchive* z) {
    if (z)
        AbandonArchive(z);
}

// Entries found at the opening plus those closed since; one still open is not counted.
uint32_t zipGetEntryCount(const ZipArchive* z) {
    return z ? z->entryCount : 0;
}
