// Copying an entry from one archive into another as it stands: its compressed bytes go from
// file to file without being inflated or deflated, so the cost of a copy is that of its bytes.
// Also a stream written as a new entry, and the file layer's causes of a ZIP failure.
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "core/stream.h"
#include "core/vfile.h"
#include "core/zip-imp.h"

using namespace zipimp;

namespace {

// Larger than the entry buffers: a copy is bound by its calls into the file layer.
constexpr uint32_t kCopyChunk = 131072;
constexpr uint32_t kMaxLocalExtra = 0xFFFF;
// What the first read of a local record allows for its extra field (timestamps, alignment).
constexpr uint32_t kLikelyLocalExtra = 64;

} // namespace

int zipCopyEntryRaw(UnzipArchive* a, ZipArchive* z) {
    if (!a || !z || !a->currentValid)
        return ZipParamError;
    if (a->reader)
        (void)unzCloseCurrentFile(a); // an entry read part-way: nothing to check
    if (z->entryOpen) {
        int err = zipCloseFileInZip(z);
        if (err != ZipOk)
            return err;
    }
    const ZipEntryInfo ci = a->currentInfo;

    // The name, global extra field and comment follow the central header; the local extra
    // field follows the name in the local header. All are bounded by the directory and the
    // archive when the headers are checked (each at most 65,535 bytes).
    const uint32_t globalTail = ci.nameLength + ci.extraLength + ci.commentLength;
    uint8_t* buffer = static_cast<uint8_t*>(std::malloc(kCopyChunk));
    uint8_t* tail = static_cast<uint8_t*>(std::malloc(globalTail + kMaxLocalExtra));
    if (!buffer || !tail) {
        std::free(buffer);
        std::free(tail);
        return ZipInternalError;
    }
    int err = ReadDirectory(a, a->currentHeader + kCentralHeaderSize, tail, globalTail);

    // One read from the local header on brings its name and extra field and, for a small entry,
    // all of its data: copies of many small parts are bound by their calls into the file layer.
    const uint64_t wanted =
        uint64_t(kLocalHeaderSize) + ci.nameLength + kLikelyLocalExtra + ci.compressedSize;
    uint32_t first = LocalRecordRoom(a);
    if (first > wanted)
        first = static_cast<uint32_t>(wanted);
    if (first > kCopyChunk)
        first = kCopyChunk;
    uint32_t localLength = 0;
    if (err == ZipOk && first < kLocalHeaderSize)
        err = ZipBadArchive;
    const uint32_t localAt = a->bytesBefore + a->currentLocalOffset;
    if (err == ZipOk)
        err = a->io.ReadAt(localAt, buffer, first);
    if (err == ZipOk)
        err = CheckLocalHeaderBytes(a, buffer, &localLength, true);
    const uint32_t localExtra = err == ZipOk ? localLength - kLocalHeaderSize - ci.nameLength : 0;
    const uint8_t* extra = buffer + kLocalHeaderSize + ci.nameLength;
    if (err == ZipOk && localLength > first) {
        // A long local extra field: read apart, and the data after it.
        first = 0;
        extra = tail + globalTail;
        err =
            a->io.ReadAt(localAt + kLocalHeaderSize + ci.nameLength, tail + globalTail, localExtra);
    }
    if (err == ZipOk) {
        NewEntry d{};
        d.name = reinterpret_cast<const char*>(tail);
        d.nameLength = ci.nameLength;
        d.extraGlobal = tail + ci.nameLength;
        d.extraGlobalLength = ci.extraLength;
        d.comment = reinterpret_cast<const char*>(tail + ci.nameLength + ci.extraLength);
        d.commentLength = ci.commentLength;
        d.extraLocal = extra;
        d.extraLocalLength = localExtra;
        d.versionMadeBy = ci.versionMadeBy;
        d.versionNeeded = ci.versionNeeded;
        d.flag = ci.flag;
        d.method = ci.compressionMethod;
        d.dosDate = ci.dosDate;
        d.internalAttributes = ci.internalAttributes;
        d.externalAttributes = ci.externalAttributes;
        d.sizesKnown = true;
        d.crc = ci.crc;
        d.compressedSize = ci.compressedSize;
        d.uncompressedSize = ci.uncompressedSize;
        d.raw = 1;
        err = OpenEntry(z, d);
    }
    std::free(tail);
    if (err != ZipOk) {
        std::free(buffer);
        return err;
    }

    // The data goes from the source stream to the target stream through one buffer. The new
    // local header, waiting in the entry's own buffer, is as long as the old one: it takes the
    // old one's place in the first chunk, so that header and first data go out in one write.
    ZipEntryWriter& e = z->entry;
    const uint32_t dataAt = localAt + localLength;
    uint32_t done = 0;
    if (first > 0) {
        uint32_t n = first - localLength;
        if (n > ci.compressedSize)
            n = ci.compressedSize;
        uint32_t from = localLength;
        if (e.pending == localLength) {
            std::memcpy(buffer, e.buffer, e.pending);
            from = 0;
        }
        if (z->io.WriteExact(buffer + from, localLength - from + n) != ZipOk)
            err = ZipErrIo;
        e.written += localLength - from + n;
        e.pending = 0;
        done = n;
        // The read went past this entry's data when its extra field was shorter than allowed.
        if (err == ZipOk && done < ci.compressedSize)
            err = a->io.Seek(dataAt + done);
    } else {
        err = a->io.Seek(dataAt);
    }
    while (err == ZipOk && done < ci.compressedSize) {
        const uint32_t head = e.pending;
        std::memcpy(buffer, e.buffer, head);
        const uint32_t room = kCopyChunk - head;
        const uint32_t n = ci.compressedSize - done < room ? ci.compressedSize - done : room;
        if (a->io.ReadExact(buffer + head, n) != ZipOk) {
            err = ZipErrIo;
            break;
        }
        if (z->io.WriteExact(buffer, head + n) != ZipOk) {
            err = ZipErrIo;
            break;
        }
        e.pending = 0;
        e.written += head + n;
        done += n;
    }
    e.uncompressed = done;
    std::free(buffer);
    if (err != ZipOk)
        return AbandonEntry(z, err);
    return zipCloseFileInZipRaw(z, ci.uncompressedSize, ci.crc);
}

ResultCode ZipVFileResult(int err, const ZipVFileSide& written, const ZipVFileSide* read) {
    if (err == ZipErrIo) {
        if (written.context.lastError != 0)
            return static_cast<ResultCode>(written.context.lastError);
        if (read && read->context.lastError != 0)
            return static_cast<ResultCode>(read->context.lastError);
    }
    return TranslateMiniZipErrToCoreErr(err);
}

ResultCode zipWriteStreamEntry(ZipArchive* archive, IZuvStream* stream, const char* name,
                               const ZipFileInfo& info, int level) {
    constexpr unsigned kBufferSize = 16384;
    if (!archive || !stream || !name)
        return kErrBadArgument;
    std::unique_ptr<char[]> buffer(new (std::nothrow) char[kBufferSize]);
    if (!buffer)
        return kErrNoMemory;
    const ResultCode sought = stream->Seek(0, IZuvStream::kFromStart);
    if (sought != kResultOk)
        return sought;
    int zr = zipOpenNewFileInZip3(archive, name, &info, nullptr, 0, nullptr, 0, nullptr, 8, level,
                                  0, -15, 8, 0, nullptr);
    if (zr != ZipOk)
        return TranslateMiniZipErrToCoreErr(zr);
    ResultCode rc = kResultOk;
    for (;;) {
        unsigned got = 0;
        rc = stream->Read(kBufferSize, buffer.get(), &got);
        if (rc == kErrFileEnd)
            rc = kResultOk; // the last piece came back short
        if (rc != kResultOk || got == 0)
            break;
        zr = zipWriteInFileInZip(archive, buffer.get(), got);
        if (zr != ZipOk)
            return TranslateMiniZipErrToCoreErr(zr); // the writer took the entry out again
    }
    zr = zipCloseFileInZip(archive);
    if (rc != kResultOk)
        return rc;
    return TranslateMiniZipErrToCoreErr(zr);
}
