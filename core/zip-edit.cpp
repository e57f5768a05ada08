// In-place editing of ZIP packages: deleting and renaming entries by moving the rest of the
// file and correcting the directory in memory, and the safe form of an edit that works on a
// copy of the package and replaces it by rename.
#include <cstdlib>
#include <cstring>

#include "core/safe-save.h"
#include "core/vfile.h"
#include "core/zip-imp.h"

using namespace zipimp;

namespace zipimp {

int MoveBytes(const Io& io, int64_t distance, uint32_t count) {
    if (!io.cb.resize)
        return ZipParamError;
    if (distance == 0 || count == 0)
        return ZipOk;
    uint8_t* buf = static_cast<uint8_t*>(std::malloc(kBufferSize));
    if (!buf)
        return ZipInternalError;
    const uint32_t start = io.Tell();
    int err = ZipOk;
    for (uint32_t done = 0; done < count && err == ZipOk;) {
        uint32_t chunk = count - done < kBufferSize ? count - done : kBufferSize;
        // Moving up: from the end backwards; moving down: from the start forwards.
        uint32_t src = distance > 0 ? start + count - done - chunk : start + done;
        err = io.ReadAt(src, buf, chunk);
        if (err == ZipOk)
            err = io.WriteAt(static_cast<uint32_t>(src + distance), buf, chunk);
        done += chunk;
    }
    std::free(buf);
    return err;
}

namespace {

// Puts `count` bytes that were moved down from `from` to `to` back where they were: back to
// front, the reverse of the move, so that no byte is overwritten before it is read. Best effort:
// the failure that made it necessary is the one reported.
void MoveBackUp(const Io& io, uint8_t* buf, uint32_t to, uint32_t from, uint32_t count) {
    for (uint32_t left = count; left > 0;) {
        const uint32_t chunk = left < kBufferSize ? left : kBufferSize;
        left -= chunk;
        if (io.ReadAt(to + left, buf, chunk) != ZipOk ||
            io.WriteAt(from + left, buf, chunk) != ZipOk)
            return;
    }
}

// Moves `count` bytes at `from` down to `to` (to < from), front to back. On a failure the bytes
// already moved are put back where they were, so that everything from `from` on is as it was
// (what lay in [to, from) is lost: it is what the caller removes) and the failure is reported.
int MoveDownOrRestore(const Io& io, uint32_t to, uint32_t from, uint32_t count) {
    uint8_t* buf = static_cast<uint8_t*>(std::malloc(kBufferSize));
    if (!buf)
        return ZipInternalError;
    int err = ZipOk;
    uint32_t done = 0;
    while (done < count) {
        const uint32_t chunk = count - done < kBufferSize ? count - done : kBufferSize;
        err = io.ReadAt(from + done, buf, chunk);
        if (err != ZipOk)
            break;
        err = io.WriteAt(to + done, buf, chunk);
        if (err != ZipOk) {
            // A partial write may have reached source bytes not yet moved: they are in buf.
            (void)io.WriteAt(from + done, buf, chunk);
            break;
        }
        done += chunk;
    }
    if (err != ZipOk)
        MoveBackUp(io, buf, to, from, done);
    std::free(buf);
    return err;
}

} // namespace

int RemoveRange(const Io& io, uint32_t offset, uint32_t length) {
    if (!io.cb.resize)
        return ZipParamError;
    uint32_t pos = io.Tell();
    uint32_t size = 0;
    if (io.Size(&size) != ZipOk)
        return ZipErrIo;
    if (length == 0 || offset >= size)
        return io.Seek(pos);
    if (length > size - offset)
        length = size - offset;
    // The rest of the file moves down over the range, then the file is shortened. A failure of
    // either puts the rest back where it was, so the archive still opens as it did (the removed
    // range's own bytes are gone).
    const uint32_t tail = size - offset - length;
    int err = MoveDownOrRestore(io, offset, offset + length, tail);
    if (err == ZipOk && io.cb.resize(io.cb.opaque, io.stream, size - length) != 0) {
        err = ZipErrIo;
        if (uint8_t* buf = static_cast<uint8_t*>(std::malloc(kBufferSize))) {
            MoveBackUp(io, buf, offset, offset + length, tail);
            std::free(buf);
        }
    }
    if (err != ZipOk) {
        (void)io.Seek(pos); // the failure is what the caller needs to hear
        return err;
    }
    if (pos >= offset + length)
        pos -= length;
    else if (pos > offset)
        pos = offset;
    return io.Seek(pos);
}

int InsertRange(const Io& io, uint32_t offset, uint32_t length) {
    if (!io.stream || !io.cb.resize)
        return ZipParamError;
    uint32_t pos = io.Tell();
    uint32_t size = 0;
    if (io.Size(&size) != ZipOk)
        return ZipErrIo;
    if (offset > size || static_cast<uint64_t>(size) + length > 0xFFFFFFFFull)
        return ZipParamError;
    if (length == 0)
        return io.Seek(pos);
    if (io.cb.resize(io.cb.opaque, io.stream, size + length) != 0)
        return ZipErrIo;
    int err = io.Seek(offset);
    if (err == ZipOk)
        err = MoveBytes(io, length, size - offset);
    if (err != ZipOk)
        return err;
    if (pos >= offset)
        pos += length;
    return io.Seek(pos);
}

} // namespace zipimp

namespace {

/// Where the named entry's bytes lie in the file: its local header, name, extra field, data
/// and, when it has one, the data descriptor behind the data (so that deleting the entry
/// leaves no orphaned bytes). The offset is relative to the archive's start.
int LocalExtent(ZipArchive* z, const char* name, uint32_t* offset, uint32_t* length) {
    uint32_t hoff = 0, hlen = 0;
    int err = DirFind(z, name, &hoff, &hlen);
    if (err != ZipOk)
        return err;
    uint8_t h[kCentralHeaderSize];
    DirSeek(z, hoff, ZipSeekSet);
    DirRead(z, h, kCentralHeaderSize);
    const uint32_t local = get_ule32(h + 42);
    const uint32_t flag = get_ule16(h + 8);
    const uint32_t compressed = get_ule32(h + 20);

    const uint32_t pos = z->io.Tell();
    uint8_t l[kLocalHeaderSize];
    err = z->io.ReadAt(z->bytesBefore + local, l, kLocalHeaderSize);
    uint64_t len = 0;
    if (err == ZipOk && get_ule32(l) != kLocalHeaderSig)
        err = ZipBadArchive;
    if (err == ZipOk) {
        len = static_cast<uint64_t>(kLocalHeaderSize) + get_ule16(l + 26) + get_ule16(l + 28) +
              compressed;
        if (flag & kFlagDataDescriptor) {
            uint8_t sig[4];
            uint64_t at = z->bytesBefore + local + len;
            if (at + 12 <= pos) {
                len += 12;
                if (z->io.ReadAt(static_cast<uint32_t>(at), sig, 4) == ZipOk &&
                    get_ule32(sig) == kDataDescriptorSig && at + 16 <= pos)
                    len += 4;
            }
        }
        // Every entry lies before the place where the directory will be written.
        if (static_cast<uint64_t>(z->bytesBefore) + local + len > pos)
            err = ZipBadArchive;
    }
    int seekErr = z->io.Seek(pos);
    if (err == ZipOk)
        err = seekErr;
    *offset = local;
    *length = static_cast<uint32_t>(len);
    return err;
}

/// The start of an edit in place: the archive must allow resizing, an entry being written is
/// closed, and the named entry's local extent is found (ZipEndOfList when it is not there).
int BeginEdit(ZipArchive* z, const char* name, uint32_t* local, uint32_t* length) {
    if (!z->io.cb.resize)
        return ZipParamError;
    if (z->entryOpen) {
        int err = zipCloseFileInZip(z);
        if (err != ZipOk)
            return err;
    }
    return LocalExtent(z, name, local, length);
}

} // namespace

int zipDeleteFileInZip(ZipArchive* z, const char* name) {
    if (!z || !name)
        return ZipParamError;
    uint32_t local = 0, length = 0;
    int err = BeginEdit(z, name, &local, &length);
    if (err == ZipEndOfList)
        return ZipOk; // not there: nothing to do
    if (err != ZipOk)
        return err;
    err = RemoveRange(z->io, z->bytesBefore + local, length);
    if (err != ZipOk)
        return err;
    uint32_t hoff = 0, hlen = 0;
    err = DirFind(z, name, &hoff, &hlen);
    if (err != ZipOk)
        return ZipInternalError; // it was found a moment ago
    err = DirRemove(z, hoff, hlen);
    if (err != ZipOk)
        return err;
    DirShiftOffsets(z, local, -static_cast<int64_t>(length));
    z->entryCount--;
    return ZipOk;
}

int zipRenameFileInZip(ZipArchive* z, const char* oldName, const char* newName) {
    if (!z || !oldName || !newName)
        return ZipParamError;
    const size_t newLen = std::strlen(newName);
    // An empty name would end every walk over the directory.
    if (newLen == 0 || newLen > kMaxNameLength)
        return ZipParamError;
    uint32_t local = 0, length = 0;
    int err = BeginEdit(z, oldName, &local, &length);
    if (err == ZipEndOfList)
        return ZipParamError;
    if (err != ZipOk)
        return err;
    const int64_t delta = static_cast<int64_t>(newLen) - static_cast<int64_t>(std::strlen(oldName));
    const uint32_t nameAt = z->bytesBefore + local + kLocalHeaderSize;
    if (delta < 0)
        err = RemoveRange(z->io, nameAt, static_cast<uint32_t>(-delta));
    else if (delta > 0)
        err = InsertRange(z->io, nameAt, static_cast<uint32_t>(delta));
    if (err != ZipOk)
        return err;
    const uint32_t p = z->io.Tell(); // moved with the bytes behind the change

    uint8_t len16[2];
    put_le16(static_cast<uint32_t>(newLen), len16);
    err = z->io.WriteAt(z->bytesBefore + local + 26, len16, 2);
    if (err == ZipOk)
        err = z->io.WriteAt(nameAt, newName, static_cast<uint32_t>(newLen));
    if (err == ZipOk)
        err = z->io.Seek(p);
    if (err != ZipOk)
        return err;

    uint32_t hoff = 0, hlen = 0;
    if (DirFind(z, oldName, &hoff, &hlen) != ZipOk)
        return ZipInternalError;
    if (delta < 0)
        err = DirRemove(z, hoff + kCentralHeaderSize, static_cast<uint32_t>(-delta));
    else if (delta > 0)
        err = DirInsert(z, hoff + kCentralHeaderSize, static_cast<uint32_t>(delta));
    if (err == ZipOk)
        err = DirSeek(z, hoff + 28, ZipSeekSet);
    if (err == ZipOk)
        err = DirWrite(z, len16, 2);
    if (err == ZipOk)
        err = DirSeek(z, hoff + kCentralHeaderSize, ZipSeekSet);
    if (err == ZipOk)
        err = DirWrite(z, newName, static_cast<uint32_t>(newLen));
    if (err != ZipOk)
        return err;
    DirShiftOffsets(z, local, delta);

    // Leave exactly as many bytes after the directory's place as the directory holds.
    uint32_t size = 0;
    err = z->io.Size(&size);
    if (err == ZipOk && size - p > z->dirSize)
        err = RemoveRange(z->io, p, size - p - z->dirSize);
    if (err == ZipOk)
        err = z->io.Seek(p);
    return err;
}

ResultCode ZipEditPackage(const char* path, ZipEditFunction edit, void* context) {
    if (!path || !edit)
        return kErrBadArgument;
    SafeSave save;
    OSTX_TRY(save.Begin(path, SafeSave::kCopyOld));
    // The archive layer opens and closes the copy itself through the VFile back end.
    VFile* copy = save.File();
    OSTX_TRY(copy->Close());
    ZipVFileContext ctx{copy, 0};
    ZipIoCallbacks cb;
    fill_vfile_filefunc(&cb, &ctx);
    // The first failure of the file layer is the cause, whatever the archive layer made of it
    // (disk full, say, rather than ZipErrIo).
    auto cause = [&ctx](int err) {
        return ctx.lastError != 0 ? static_cast<ResultCode>(ctx.lastError)
                                  : TranslateMiniZipErrToCoreErr(err);
    };
    ZipArchive* z = zipOpen2(kZipVFileName, ZipAppendAddInZip, nullptr, &cb);
    if (!z)
        return cause(ZipBadArchive);
    int err = edit(z, context);
    if (err == ZipOk)
        err = WriteDirectory(z, nullptr);
    if (err != ZipOk) {
        const ResultCode rc = cause(err);
        AbandonArchive(z);
        return rc;
    }
    // The stream's close frees the handle whatever it gives; a failed close may have lost data.
    if (CloseAndFree(z) != ZipOk)
        return cause(ZipErrIo);
    // Open the copy again so that the commit can make it durable.
    OSTX_TRY(copy->Open(VFile::kReadWrite));
    return save.Commit();
}
