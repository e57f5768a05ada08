// Copying an entry from one archive into another as it stands: its compressed bytes go from
// file to file without being inflated or deflated, so the cost of a copy is that of its bytes.
#include <cstdlib>
#include <cstring>

#include "core/zip-imp.h"

using namespace zipimp;

namespace {

// Larger than the entry buffers: a copy is bound by its calls into the file layer.
constexpr uint32_t kCopyChunk = 65536;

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
    uint32_t localLength = 0;
    int err = CheckLocalHeader(a, &localLength, true);
    if (err != ZipOk)
        return err;

    // The name, global extra field and comment follow the central header; the local extra
    // field follows the name in the local header. All were bounded by the directory and the
    // archive when the headers were checked (each at most 65,535 bytes).
    const uint32_t globalTail = ci.nameLength + ci.extraLength + ci.commentLength;
    const uint32_t localExtra = localLength - kLocalHeaderSize - ci.nameLength;
    const uint32_t dataAt = a->bytesBefore + a->currentLocalOffset + localLength;
    uint8_t* buffer = static_cast<uint8_t*>(std::malloc(kCopyChunk));
    uint8_t* tail = static_cast<uint8_t*>(std::malloc(globalTail + localExtra + 1));
    if (!buffer || !tail) {
        std::free(buffer);
        std::free(tail);
        return ZipInternalError;
    }
    err = a->io.ReadAt(a->bytesBefore + a->currentHeader + kCentralHeaderSize, tail, globalTail);
    if (err == ZipOk)
        err = a->io.ReadAt(dataAt - localExtra, tail + globalTail, localExtra);
    if (err == ZipOk) {
        NewEntry d{};
        d.name = reinterpret_cast<const char*>(tail);
        d.nameLength = ci.nameLength;
        d.extraGlobal = tail + ci.nameLength;
        d.extraGlobalLength = ci.extraLength;
        d.comment = reinterpret_cast<const char*>(tail + ci.nameLength + ci.extraLength);
        d.commentLength = ci.commentLength;
        d.extraLocal = tail + globalTail;
        d.extraLocalLength = localExtra;
        d.versionMadeBy = ci.versionMadeBy;
        d.versionNeeded = ci.versionNeeded;
        d.flag = ci.flag;
        d.method = ci.compressionMethod;
        d.dosDate = ci.dosDate;
        d.internalAttributes = ci.internalAttributes;
        d.externalAttributes = ci.externalAttributes;
        d.raw = 1;
        err = OpenEntry(z, d);
    }
    std::free(tail);
    if (err != ZipOk) {
        std::free(buffer);
        return err;
    }

    // The data goes straight from the source stream to the target stream; the entry's own
    // buffer holds nothing (the local header was written directly).
    ZipEntryWriter& e = z->entry;
    err = a->io.Seek(dataAt);
    for (uint32_t left = ci.compressedSize; err == ZipOk && left > 0;) {
        const uint32_t n = left < kCopyChunk ? left : kCopyChunk;
        if (a->io.ReadExact(buffer, n) != ZipOk) {
            err = ZipErrIo;
            break;
        }
        if (z->io.WriteExact(buffer, n) != ZipOk) {
            err = ZipErrIo;
            break;
        }
        e.written += n;
        e.uncompressed += n;
        left -= n;
    }
    std::free(buffer);
    if (err != ZipOk)
        return AbandonEntry(z, err);
    return zipCloseFileInZipRaw(z, ci.uncompressedSize, ci.crc);
}
