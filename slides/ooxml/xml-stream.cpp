/*
 * Presents a part of a package as a stream by forwarding each operation to an inner stream. The
 * read-only kind finds the part in the ZIP archive, checks its byte range and reads it directly or
 * through an inflater; the editable kind works on a file supplied by the platform and notes that
 * it was changed. Either has to be bound by an Init call first, and until then, or after Close,
 * the forwarded operations return kErrNotInitialised. The object holds one reference to the inner
 * stream, given up on rebinding, closing and destruction.
 */
#include "slides/ooxml/xml-stream.h"

#include <new>
#include <string>

#include "core/stream-file.h"
#include "core/stream-zlib.h"
#include "core/vfile.h"
#include "core/zip.h"
#include "slides/binary/platform-extender.h"
#include "slides/ooxml/pptx-result.h"

namespace Brommel_Ostrane_Stagewell {

DXmlStream::~DXmlStream() {
    ReleaseInner();
}

void DXmlStream::ReleaseInner() {
    if (m_inner)
        m_inner->ReleaseStream();
    // Clearing the pointer makes a second call harmless, as happens when the destructor runs after
    // Close.
    m_inner = nullptr;
}

int DXmlStream::AddRefStream() {
    return ++m_refCount;
}

int DXmlStream::ReleaseStream() {
    // Kept in a local because the member cannot be read once the object has deleted itself.
    const int count = --m_refCount;
    if (count == 0)
        delete this;
    return count;
}

ResultCode DXmlStream::Read(unsigned count, void* buffer, unsigned* read) {
    return m_inner ? m_inner->Read(count, buffer, read) : kErrNotInitialised;
}

ResultCode DXmlStream::Write(unsigned count, const void* data, unsigned* written) {
    return m_inner ? m_inner->Write(count, data, written) : kErrNotInitialised;
}

ResultCode DXmlStream::Seek(unsigned position, SeekMode mode) {
    return m_inner ? m_inner->Seek(position, mode) : kErrNotInitialised;
}

ResultCode DXmlStream::Tell(unsigned* position) {
    return m_inner ? m_inner->Tell(position) : kErrNotInitialised;
}

ResultCode DXmlStream::GetSize(unsigned* size) {
    return m_inner ? m_inner->GetSize(size) : kErrNotInitialised;
}

ResultCode DXmlStream::SetSize(unsigned size) {
    return m_inner ? m_inner->SetSize(size) : kErrNotInitialised;
}

ResultCode DXmlStream::Insert(unsigned count, const void* data) {
    return m_inner ? m_inner->Insert(count, data) : kErrNotInitialised;
}

ResultCode DXmlStream::Delete(unsigned count) {
    return m_inner ? m_inner->Delete(count) : kErrNotInitialised;
}

// ---- read-only part stream ----

ResultCode DXmlReadOnlyStream::Init(IPlatformExtender*, UnzipArchive* archive, VFile* package,
                                    const char* partName) {
    if (!archive || !package || !partName)
        return kErrBadArgument;
    // The old source is dropped before the lookup, so a failure further down leaves the stream
    // unbound and not still reading the previous part.
    ReleaseInner();
    OSTX_TRY(TranslateMiniZipErrToCoreErr(unzLocateFile(archive, partName, 0)));
    uint32_t headerOffset = 0;
    uint32_t headerLength = 0;
    ZipEntryInfo info{};
    OSTX_TRY(TranslateMiniZipErrToCoreErr(
        unzGetCurrentFileOffsetInfo(archive, &headerOffset, &headerLength, &info)));
    // The directory comes from the file: its range is checked before anything reads through it.
    unsigned fileSize = 0;
    OSTX_TRY(package->GetFileSize(&fileSize));
    // Summed in 64 bits so that a large offset cannot wrap past the check: 4294967000 plus 500
    // would come out as 204 in 32 bits.
    const uint64_t start = uint64_t(headerOffset) + headerLength;
    const uint64_t end = start + info.compressedSize;
    // A range ending exactly at the file's end is accepted. Bit 0 of the flags marks an encrypted
    // entry, which is refused.
    if (end > fileSize || (info.flag & 1) != 0)
        return kErrZipBadArchive;
    // A stored entry is read straight from its byte range, so its two sizes must agree. Besides
    // stored (0), only deflate (8) is accepted.
    if (info.compressionMethod == 0 && info.compressedSize != info.uncompressedSize)
        return kErrZipBadArchive;
    if (info.compressionMethod != 0 && info.compressionMethod != 8)
        return kErrZipBadArchive;

    auto* file = new (std::nothrow) VFileStream;
    if (!file)
        return kErrPptxNoMemory;
    // A reader of its own on the package's descriptor, by position: streams over other parts,
    // and the archive, read meanwhile, and the package is not opened again.
    ResultCode rc = file->InitReadOnlyShared(package, unsigned(start), unsigned(end));
    if (rc != kResultOk) {
        file->ReleaseStream();
        return rc;
    }
    if (info.compressionMethod == 0) {
        // The reference from `new` passes to m_inner, so it is not released here.
        m_inner = file;
        return kResultOk;
    }
    auto* inflater = new (std::nothrow) VZlibStream;
    if (!inflater) {
        file->ReleaseStream();
        return kErrPptxNoMemory;
    }
    // ZIP entries hold raw deflate data without a zlib header.
    rc = inflater->InitNoHeader(file, info.uncompressedSize);
    file->ReleaseStream(); // the inflater keeps its own reference
    if (rc != kResultOk) {
        inflater->ReleaseStream();
        return rc;
    }
    m_inner = inflater;
    return kResultOk;
}

ResultCode DXmlReadOnlyStream::Read(unsigned count, void* buffer, unsigned* read) {
    // Counting in a local gives the caller a defined count, zero when no stream is bound, and lets
    // `read` be null.
    unsigned got = 0;
    const ResultCode rc = DXmlStream::Read(count, buffer, &got);
    if (read)
        *read = got;
    return rc;
}

ResultCode DXmlReadOnlyStream::Write(unsigned count, const void* data, unsigned* written) {
    unsigned done = 0;
    const ResultCode rc = DXmlStream::Write(count, data, &done);
    if (written)
        *written = done;
    return rc;
}

ResultCode DXmlReadOnlyStream::Copy(IZuvStream*) {
    return kErrNotImplemented;
}

ResultCode DXmlReadOnlyStream::UpdateSource(IPlatformExtender* platform, UnzipArchive* archive,
                                            VFile* package, const char* partName) {
    OSTX_TRY(Close(platform, false));
    // Without an archive or package the stream simply stays closed, and that counts as success.
    if (!archive || !package)
        return kResultOk;
    return Init(platform, archive, package, partName);
}

ResultCode DXmlReadOnlyStream::Close(IPlatformExtender*, bool) {
    ReleaseInner();
    return kResultOk;
}

// ---- editable part stream ----

ResultCode DXmlEditStream::Bind(IPlatformExtender* platform, const char* fileName, bool create) {
    if (!platform || !fileName)
        return kErrBadArgument;
    // Any earlier working file is let go before the new one is set up, so a failed bind leaves the
    // stream unbound.
    ReleaseInner();
    VFile file;
    OSTX_TRY(platform->InitWorkingFile(&file, fileName));
    if (create)
        OSTX_TRY(file.Create());
    auto* stream = new (std::nothrow) VFileStream;
    if (!stream)
        return kErrPptxNoMemory;
    const ResultCode rc = stream->InitWritable(&file, true);
    if (rc != kResultOk) {
        stream->ReleaseStream();
        return rc;
    }
    m_inner = stream;
    return kResultOk;
}

ResultCode DXmlEditStream::Init(IPlatformExtender* platform, const char* prefix, const char* name) {
    if (!name)
        return kErrBadArgument;
    // The two are joined as they are, with no separator added, and a null prefix counts as empty.
    const std::string fileName = std::string(prefix ? prefix : "") + name;
    return Bind(platform, fileName.c_str(), true);
}

ResultCode DXmlEditStream::InitExisting(IPlatformExtender* platform, const char* name) {
    return Bind(platform, name, false);
}

ResultCode DXmlEditStream::Write(unsigned count, const void* data, unsigned* written) {
    // Set before the attempt, so a failed or partial write also marks the stream as edited.
    // SetSize, Insert and Delete do the same.
    m_edited = true;
    return DXmlStream::Write(count, data, written);
}

ResultCode DXmlEditStream::SetSize(unsigned size) {
    m_edited = true;
    return DXmlStream::SetSize(size);
}

ResultCode DXmlEditStream::Insert(unsigned count, const void* data) {
    m_edited = true;
    return DXmlStream::Insert(count, data);
}

ResultCode DXmlEditStream::Delete(unsigned count) {
    m_edited = true;
    return DXmlStream::Delete(count);
}

ResultCode DXmlEditStream::Copy(IZuvStream* source) {
    if (!source)
        return kErrMissingObject;
    // Both streams are rewound, so the copy covers the whole source wherever it stood. With full
    // reads, 5000 bytes go over as 2000, 2000 and 1000, and the next read of zero bytes ends the
    // loop.
    OSTX_TRY(source->Seek(0, kFromStart));
    OSTX_TRY(Seek(0, kFromStart));
    uint8_t buffer[2000];
    for (;;) {
        unsigned got = 0;
        OSTX_TRY(source->Read(sizeof buffer, buffer, &got));
        if (got == 0)
            return kResultOk;
        unsigned written = 0;
        OSTX_TRY(Write(got, buffer, &written));
        // A short write is an error even when Write reports success, because the next block would
        // otherwise land in the wrong place.
        if (written != got)
            return kErrFailed;
    }
}

ResultCode DXmlEditStream::Sync() {
    // The cast relies on Bind, which gives this class only VFileStream objects as its inner
    // stream.
    auto* file = static_cast<VFileStream*>(m_inner);
    return file ? file->Sync() : kErrNotInitialised;
}

ResultCode DXmlEditStream::Close(IPlatformExtender* platform, bool discard) {
    // Closing an unbound stream succeeds, so Close may be called twice.
    if (!m_inner)
        return kResultOk;
    VFile copy;
    // Taken before the release, because the working file is still needed for discarding it after
    // the stream is gone. If the copy fails, the stream is released all the same and the file is
    // left alone.
    const ResultCode rc = static_cast<VFileStream*>(m_inner)->GetVFileCopy(&copy);
    // Releasing the stream closes its own handle on the working file.
    ReleaseInner();
    if (rc != kResultOk)
        return rc;
    if (!discard)
        return kResultOk;
    // Where working files are reused, a discarded one is emptied and kept; otherwise it is
    // destroyed. The file is closed even if the cut failed, and the error of the cut is reported
    // first.
    if (platform && platform->DoReuseWorkingFiles()) {
        OSTX_TRY(copy.Open(VFile::kReadWrite));
        const ResultCode cut = copy.SetFileSize(0);
        const ResultCode closed = copy.Close();
        return cut != kResultOk ? cut : closed;
    }
    return copy.Destroy();
}

} // namespace Brommel_Ostrane_Stagewell
