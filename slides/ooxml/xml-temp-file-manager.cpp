/*
 * Keeps the parts of a presentation package that are open for reading or editing in one table,
 * m_entries, whose slots go from in use to released to archived or free. GetTempFile loads a part
 * from the source package or brings it back from the working archive, and ReleaseFile gives it up.
 * Compression then packs edited parts into that archive and frees unedited ones. A save walks the
 * dirty entries and ends in FinishedSave, which makes them clean. StartUp or Init must succeed
 * before streams are requested, since they set the platform, the state and the shared copy buffer.
 */
#include "slides/ooxml/xml-temp-file-manager.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>

#include "core/safe-save.h"
#include "core/stream-file.h"
#include "core/stream-zlib.h"
#include "slides/binary/platform-extender.h"
#include "slides/binary/ppt-working-files.h"
#include "slides/binary/saved-state.h"
#include "slides/ooxml/pptx-result.h"
#include "slides/ooxml/xml-stream.h"

namespace Brommel_Ostrane_Stagewell {

namespace xml_temp_file_manager {

// Builds the name without a length check, so the destination needs room for the longest result: 6
// letters, 10 digits for the largest 32-bit id, a 4-character extension and the terminator make 21
// bytes. Callers use 32-byte buffers. Id 407 with ".zuv" gives "xmltmp407.zuv".
char* WriteName(char* destination, uint32_t id, const char* extension) {
    char digits[16];
    unsigned n = 0;
    // Digits come out lowest first and are written back in reverse below. The test sits at the end
    // so that id 0 still yields one digit, "0".
    do {
        digits[n++] = char('0' + id % 10);
        id /= 10;
    } while (id != 0);
    char* at = destination;
    for (const char* p = "xmltmp"; *p; ++p)
        *at++ = *p;
    while (n > 0)
        *at++ = digits[--n];
    for (const char* p = extension; *p; ++p)
        *at++ = *p;
    *at = 0;
    return destination;
}

// Hands the caller a malloc block, which has to be released with std::free, as the failure paths
// of CreateTempFile and DuplicateTempFile do. On failure the out pointer is left untouched.
ResultCode CopyOut(const std::string& text, char** out) {
    char* copy = static_cast<char*>(std::malloc(text.size() + 1));
    if (!copy)
        return kErrPptxNoMemory;
    std::memcpy(copy, text.c_str(), text.size() + 1);
    *out = copy;
    return kResultOk;
}

// Returns null when memory runs out instead of throwing, so CacheTempFile can report the failure
// before it has changed the entry.
std::unique_ptr<char[]> CopyPath(const char* path) {
    const size_t length = std::strlen(path);
    std::unique_ptr<char[]> copy(new (std::nothrow) char[length + 1]);
    if (copy)
        std::memcpy(copy.get(), path, length + 1);
    return copy;
}

// In the DOS format the date fills the upper 16 bits: 0x0021 is year field 0, month 1 (1 << 5) and
// day 1. A constant keeps the clock out of the archive entries.
constexpr uint32_t kEntryDosDate = 0x00210000; // 1 January 1980

} // namespace xml_temp_file_manager

// An error recorded in the I/O context wins over the ZIP library's code, because the library tends
// to report just a general I/O failure while the context holds the file error behind it.
ResultCode DXmlTempFileManager::ZipCause(const ZipVFileContext& context, int err) {
    if (err == ZipOk)
        return kResultOk;
    return context.lastError != 0 ? ResultCode(context.lastError)
                                  : TranslateMiniZipErrToCoreErr(err);
}

char* GenerateXmlTempFileName(char* destination, uint32_t id) {
    return xml_temp_file_manager::WriteName(destination, id, ".zuv");
}

char* GenerateXmlChangeFileName(char* destination, uint32_t id) {
    return xml_temp_file_manager::WriteName(destination, id, ".chg");
}

// Bounded variant with a folder prefix: the result is cut to size - 1 characters and terminated
// whenever size is not zero. With prefix "a/", id 5 and size 8, "a/xmltmp5.chg" becomes "a/xmltm".
// A null prefix counts as empty.
char* GenerateXmlChangeFileName(char* destination, size_t size, const char* prefix, uint32_t id) {
    if (!destination || size == 0)
        return destination;
    char name[32];
    GenerateXmlChangeFileName(name, id);
    const std::string joined = std::string(prefix ? prefix : "") + name;
    const size_t n = std::min(joined.size(), size - 1);
    std::memcpy(destination, joined.data(), n);
    destination[n] = 0;
    return destination;
}

DXmlTempFileManager::DXmlTempFileManager() = default;

// Destruction without an earlier Close keeps working files and archives on disk, since the second
// argument is true. After an explicit Close the table is empty and just the direct reader is left
// to check.
DXmlTempFileManager::~DXmlTempFileManager() {
    if (!m_entries.empty())
        (void)Close(false, true);
    DisableDirectArchiveAccess();
}

// Stores the platform, package, reader and state as plain pointers that this class does not free,
// so they have to outlive it or, for the package and reader, be replaced through UpdateSourceZip.
// Package and reader may be null; parts can then be created but not loaded from a source. The two
// archives are given their names here, but neither is created.
ResultCode DXmlTempFileManager::StartUp(IPlatformExtender* platform, VFile* package,
                                        UnzipArchive* reader, DPowerPointState* state,
                                        const char* prefix) {
    if (!platform || !state)
        return kErrBadArgument;
    m_platform = platform;
    m_sourceFile = package;
    m_sourceReader = reader;
    m_state = state;
    m_prefix = prefix ? prefix : "";
    m_copyBuffer.reset(new (std::nothrow) uint8_t[kCopyBufferLength]);
    if (!m_copyBuffer)
        return kErrPptxNoMemory;
    m_copyBufferLength = kCopyBufferLength;
    const std::string archive = m_prefix + kXmlArchiveName;
    const std::string inserted = m_prefix + kXmlInsertArchiveName;
    OSTX_TRY(InitWorkingFile(m_platform, &m_archive, archive.c_str()));
    return InitWorkingFile(m_platform, &m_insertArchive, inserted.c_str());
}

// Differs from StartUp by creating the main archive at the end. Calling StartUp alone leaves an
// archive from an earlier session as it is.
ResultCode DXmlTempFileManager::Init(IPlatformExtender* platform, VFile* package,
                                     UnzipArchive* reader, DPowerPointState* state,
                                     const char* prefix) {
    OSTX_TRY(StartUp(platform, package, reader, state, prefix));
    return m_archive.Create();
}

// Carries on after a failure so that one bad file does not leave the others open, and returns the
// last error met. The table is emptied even then, so stream pointers handed out without an added
// reference must not be used afterwards.
ResultCode DXmlTempFileManager::Close(bool keepArchives, bool keepWorkingFiles) {
    ResultCode last = kResultOk;
    for (CacheEntry& entry : m_entries) {
        if (entry.stream) {
            const ResultCode rc = CloseWorkingFileStream(&entry, !keepWorkingFiles);
            if (rc != kResultOk)
                last = rc;
        }
        if (entry.changeFile) {
            const ResultCode rc = CloseChangeFile(&entry.changeFile, !keepWorkingFiles);
            if (rc != kResultOk)
                last = rc;
        }
        entry.path.reset();
    }
    // The direct reader has the main archive open, so it goes before the archives can be
    // destroyed.
    DisableDirectArchiveAccess();
    // Either flag on its own is enough to keep both archives; they are destroyed only when both
    // are false.
    if (!keepArchives && !keepWorkingFiles && m_platform) {
        for (VFile* archive : {&m_archive, &m_insertArchive}) {
            if (archive->GetPath()) {
                const ResultCode rc = archive->Destroy();
                if (rc != kResultOk)
                    last = rc;
            }
        }
    }
    m_createdParts.clear();
    m_entries.clear();
    return last;
}

// ---- the table ----

int DXmlTempFileManager::FindEntryByStream(const IZuvStream* stream) const {
    if (!stream)
        return -1;
    for (size_t i = 0; i < m_entries.size(); ++i) {
        if (m_entries[i].stream && static_cast<const IZuvStream*>(m_entries[i].stream) == stream)
            return int(i);
    }
    return -1;
}

// Matches the exact bytes of the path, whatever the state of the entry, so a hit does not mean
// that a stream is open: callers have to check the state. Freed entries have their path reset and
// are not found.
ResultCode DXmlTempFileManager::FindFileByPath(const char* partPath, uint32_t* index) {
    if (!partPath || !index)
        return kErrBadArgument;
    for (size_t i = 0; i < m_entries.size(); ++i) {
        if (m_entries[i].path && std::strcmp(m_entries[i].path.get(), partPath) == 0) {
            *index = uint32_t(i);
            return kResultOk;
        }
    }
    return kErrPptxNotManaged;
}

// Does not reserve the slot: it stays free until CacheTempFile fills it, so a second request
// before that would return the same one. Appending may move the table in memory, so references to
// entries taken earlier become invalid while indexes stay good.
ResultCode DXmlTempFileManager::GetNextCachePosition(uint32_t* slot) {
    for (size_t i = 0; i < m_entries.size(); ++i) {
        if (m_entries[i].state == kFree && !m_entries[i].stream) {
            *slot = uint32_t(i);
            return kResultOk;
        }
    }
    try {
        m_entries.emplace_back();
    } catch (const std::bad_alloc&) {
        return kErrPptxNoMemory;
    }
    *slot = uint32_t(m_entries.size() - 1);
    return kResultOk;
}

// Takes over the change file in any case, but the stream only on success; after a failure the
// caller still has to close and release it.
ResultCode DXmlTempFileManager::CacheTempFile(uint32_t slot, uint32_t id, const char* partPath,
                                              DXmlStream* stream, std::unique_ptr<VFile> change,
                                              bool created) {
    if (slot >= m_entries.size())
        return kErrPptxBadSlot;
    CacheEntry& entry = m_entries[slot];
    // The path is copied before any field changes, so running out of memory leaves the slot as it
    // was. A part coming back from the archive already has its path and skips the copy.
    if (!entry.path || std::strcmp(entry.path.get(), partPath) != 0) {
        std::unique_ptr<char[]> copy = xml_temp_file_manager::CopyPath(partPath);
        if (!copy)
            return kErrPptxNoMemory;
        entry.path = std::move(copy);
    }
    entry.state = kInUse;
    entry.tempFileId = id;
    entry.stream = stream;
    entry.changeFile = std::move(change);
    // The flag is added and not cleared here, so a created part that was archived and brought back
    // still counts as created until FinishedSave.
    if (created)
        entry.flags |= kFlagCreated;
    return kResultOk;
}

// Shares m_nameBuffer with GetChangeFileName, so the next call to either one overwrites the
// result. Copy the name if it has to last, as CompressEntries does.
const char* DXmlTempFileManager::GetWorkingFileName(uint32_t id) {
    return GenerateXmlTempFileName(m_nameBuffer, id);
}

const char* DXmlTempFileManager::GetChangeFileName(uint32_t id) {
    return GenerateXmlChangeFileName(m_nameBuffer, id);
}

// ---- building streams ----

ResultCode DXmlTempFileManager::NewEditStream(uint32_t id, DXmlStream** out) {
    auto* stream = new (std::nothrow) DXmlEditStream;
    if (!stream)
        return kErrPptxNoMemory;
    // On failure the half-built stream is closed with discard and released here, so the caller
    // receives either a ready stream or nothing to clean up.
    const ResultCode rc = stream->Init(m_platform, m_prefix.c_str(), GetWorkingFileName(id));
    if (rc != kResultOk) {
        (void)stream->Close(m_platform, true);
        stream->ReleaseStream();
        return rc;
    }
    *out = stream;
    return kResultOk;
}

// Unpacks one entry into the stream or, when that is null, into the file; one of them must be
// given. On success the target is rewound, so the next read starts at the first byte. It moves the
// reader's current entry and overwrites the shared copy buffer.
ResultCode DXmlTempFileManager::DecompressFile(UnzipArchive* reader, const char* entryName,
                                               IZuvStream* stream, VFile* file) {
    OSTX_TRY(TranslateMiniZipErrToCoreErr(unzLocateFile(reader, entryName, 1)));
    OSTX_TRY(TranslateMiniZipErrToCoreErr(unzOpenCurrentFile(reader)));
    ResultCode rc = kResultOk;
    for (;;) {
        const int got = unzReadCurrentFile(reader, m_copyBuffer.get(), m_copyBufferLength);
        if (got < 0) {
            rc = TranslateMiniZipErrToCoreErr(got);
            break;
        }
        if (got == 0)
            break;
        unsigned written = 0;
        rc = stream ? stream->Write(unsigned(got), m_copyBuffer.get(), &written)
                    : file->Write(unsigned(got), m_copyBuffer.get(), &written);
        // A write can succeed and still take fewer bytes than it was given. Treating that as a
        // full disk prevents a truncated part from passing as a complete one.
        if (rc == kResultOk && written != unsigned(got))
            rc = kErrFileDiskFull;
        if (rc != kResultOk)
            break;
    }
    // The close checks the CRC-32 of a fully read entry.
    const ResultCode closed = TranslateMiniZipErrToCoreErr(unzCloseCurrentFile(reader));
    // The entry is closed whatever happened in the loop, but a read or write error is reported
    // first, as it says more than the close result that follows from it.
    OSTX_TRY(rc);
    OSTX_TRY(closed);
    return stream ? stream->Seek(0, IZuvStream::kFromStart) : file->Seek(0u);
}

// Mode 1 unpacks the part into a working file that can be edited, from whichever reader is passed.
// Other modes give a read-only stream bound to the source package, which is why they accept no
// reader but m_sourceReader.
ResultCode DXmlTempFileManager::InitWorkingFileStream(UnzipArchive* reader, const char* partPath,
                                                      const char* workingName, uint32_t mode,
                                                      DXmlStream** out) {
    if (!reader)
        return kErrNotInitialised;
    if (mode == 1) {
        auto* stream = new (std::nothrow) DXmlEditStream;
        if (!stream)
            return kErrPptxNoMemory;
        ResultCode rc = stream->Init(m_platform, m_prefix.c_str(), workingName);
        if (rc == kResultOk)
            rc = DecompressFile(reader, partPath, stream, nullptr);
        if (rc != kResultOk) {
            (void)stream->Close(m_platform, true);
            stream->ReleaseStream();
            return rc;
        }
        // The copy matches the entry it was read from, so it starts out as unedited.
        // ReInitWorkingFileStream and AddDuplicate set the flag again, because their parts differ
        // from the source package.
        stream->SetIsEdited(false);
        *out = stream;
        return kResultOk;
    }
    if (reader != m_sourceReader || !m_sourceFile)
        return kErrPptxForeignPackage;
    auto* stream = new (std::nothrow) DXmlReadOnlyStream;
    if (!stream)
        return kErrPptxNoMemory;
    const ResultCode rc = stream->Init(m_platform, m_sourceReader, m_sourceFile, partPath);
    if (rc != kResultOk) {
        stream->ReleaseStream();
        return rc;
    }
    *out = stream;
    return kResultOk;
}

// Drops the table's reference and clears the pointer even if closing fails, so a second call does
// nothing. The entry's state is left alone and has to be set by the caller.
ResultCode DXmlTempFileManager::CloseWorkingFileStream(CacheEntry* entry, bool discard) {
    if (!entry->stream)
        return kResultOk;
    const ResultCode rc = entry->stream->Close(m_platform, discard);
    entry->stream->ReleaseStream();
    entry->stream = nullptr;
    return rc;
}

// ---- getting streams ----

ResultCode DXmlTempFileManager::GetTempFile(const char* partPath, uint32_t mode, DXmlStream** out) {
    if (!partPath || !out || !m_platform)
        return kErrBadArgument;
    if (std::strlen(partPath) > kMaxPathLength)
        return kErrPptxPathTooLong;
    uint32_t index = 0;
    if (FindFileByPath(partPath, &index) != kResultOk) {
        // A slot appended for a part that could not be loaded goes again.
        const size_t before = m_entries.size();
        auto fail = [&](ResultCode rc) {
            if (m_entries.size() > before)
                m_entries.pop_back();
            return rc;
        };
        uint32_t slot = 0;
        OSTX_TRY(GetNextCachePosition(&slot));
        uint32_t id = 0;
        ResultCode rc = m_state->GetNextTempFileID(&id);
        char workingName[32];
        GenerateXmlTempFileName(workingName, id);
        DXmlStream* stream = nullptr;
        if (rc == kResultOk)
            rc = InitWorkingFileStream(m_sourceReader, partPath, workingName, mode, &stream);
        if (rc != kResultOk)
            return fail(rc);
        std::unique_ptr<VFile> change;
        if (m_recoveryArchive)
            rc = RecoverChangeFile(id, partPath, stream, &change);
        if (rc == kResultOk)
            rc = CacheTempFile(slot, id, partPath, stream, std::move(change), false);
        if (rc != kResultOk) {
            (void)stream->Close(m_platform, true);
            stream->ReleaseStream();
            return fail(rc);
        }
        *out = stream;
        return kResultOk;
    }
    CacheEntry& entry = m_entries[index];
    // The same stream is handed out again without a seek, so its position is where the last user
    // left it.
    if (entry.state == kReleased && entry.stream) {
        entry.state = kInUse;
        *out = entry.stream;
        return kResultOk;
    }
    if (entry.state == kArchived && !entry.stream) {
        DXmlStream* stream = nullptr;
        std::unique_ptr<VFile> change;
        OSTX_TRY(ReInitWorkingFileStream(index, &stream, &change));
        OSTX_TRY(
            CacheTempFile(index, entry.tempFileId, partPath, stream, std::move(change), false));
        *out = stream;
        return kResultOk;
    }
    return kErrPptxPartInUse;
}

// Closes nothing: the stream stays in the table, where GetTempFile can return it at once or
// Compress can archive or drop it. A stream that is unknown or not in use is ignored and still
// gives success.
ResultCode DXmlTempFileManager::ReleaseFile(IZuvStream* stream) {
    const int index = FindEntryByStream(stream);
    if (index >= 0 && m_entries[size_t(index)].state == kInUse)
        m_entries[size_t(index)].state = kReleased;
    return kResultOk;
}

// Lends out the table's own pointer without adding a reference and without changing the state, so
// the caller must not release it. GetDirectStreamAccess, by contrast, returns a reference that the
// caller has to release.
ResultCode DXmlTempFileManager::GetSharedStreamAccess(const char* partPath, DXmlStream** out) {
    if (!partPath || !out)
        return kErrBadArgument;
    for (CacheEntry& entry : m_entries) {
        if (entry.path && entry.stream && std::strcmp(entry.path.get(), partPath) == 0 &&
            (entry.state == kReleased || entry.state == kInUse)) {
            *out = entry.stream;
            return kResultOk;
        }
    }
    return kErrPptxNotManaged;
}

ResultCode DXmlTempFileManager::GetDirectStreamAccess(const char* partPath, IZuvStream** out) {
    if (!partPath || !out)
        return kErrBadArgument;
    *out = nullptr;
    uint32_t index = 0;
    // The source package is consulted only for parts without an entry. For a managed part it may
    // be out of date, so the open stream or the archived copy is used, and the latter needs
    // EnableDirectArchiveAccess first.
    if (FindFileByPath(partPath, &index) != kResultOk) {
        if (m_sourceFile && m_sourceReader)
            OSTX_TRY(GetDirectStreamFromZip(m_sourceReader, m_sourceFile, partPath, out));
    } else {
        CacheEntry& entry = m_entries[index];
        if ((entry.state == kReleased || entry.state == kInUse) && entry.stream) {
            entry.stream->AddRefStream();
            *out = entry.stream;
        } else if (entry.state == kArchived && m_directReader) {
            OSTX_TRY(GetDirectStreamFromZip(m_directReader, &m_directFile, partPath, out));
        }
    }
    return *out ? kResultOk : kErrPptxNotManaged;
}

// Returns a stream that reads straight from the byte range of an entry, without unpacking it to a
// working file. The file must stay open for as long as the stream is used, since the range refers
// to it.
ResultCode DXmlTempFileManager::GetDirectStreamFromZip(UnzipArchive* reader, VFile* file,
                                                       const char* partPath, IZuvStream** out) {
    OSTX_TRY(TranslateMiniZipErrToCoreErr(unzLocateFile(reader, partPath, 0)));
    uint32_t headerOffset = 0;
    uint32_t headerLength = 0;
    ZipEntryInfo info{};
    OSTX_TRY(TranslateMiniZipErrToCoreErr(
        unzGetCurrentFileOffsetInfo(reader, &headerOffset, &headerLength, &info)));
    // The directory comes from the file: the data range must lie inside it.
    unsigned fileSize = 0;
    OSTX_TRY(file->GetFileSize(&fileSize));
    // The sum is made in 64 bits because 32 could wrap: offset 0xFFFFFFF0 plus length 0x40 would
    // become 0x30 and pass the check below. With offset 100, header length 45 and 200 compressed
    // bytes, the range is 145 to 345. Once end is within the file size, the casts to unsigned lose
    // nothing.
    const uint64_t start = uint64_t(headerOffset) + headerLength;
    const uint64_t end = start + info.compressedSize;
    // Bit 0 of the flag marks an encrypted entry, which cannot be read here. Below, method 0 is
    // stored data, whose two sizes must agree, and method 8 is deflate.
    if (end > fileSize || (info.flag & 1) != 0)
        return kErrZipBadArchive;
    if (info.compressionMethod == 0 && info.compressedSize != info.uncompressedSize)
        return kErrZipBadArchive;
    if (info.compressionMethod != 0 && info.compressionMethod != 8)
        return kErrZipBadArchive;
    VFileStream* range = nullptr;
    OSTX_TRY(m_platform->CreateVFileStream(&range));
    if (!range)
        return kErrPptxNoMemory;
    ResultCode rc = range->InitReadOnlyShared(file, unsigned(start), unsigned(end));
    if (rc != kResultOk) {
        range->ReleaseStream();
        return rc;
    }
    // Stored data needs no decoding, so the range itself is the result and its reference passes to
    // the caller.
    if (info.compressionMethod == 0) {
        *out = range;
        return kResultOk;
    }
    VZlibStream* inflater = nullptr;
    rc = m_platform->CreateVZLibStream(&inflater);
    if (rc == kResultOk && !inflater)
        rc = kErrPptxNoMemory;
    // ZIP entries hold raw deflate data without a zlib header, hence this form of initialisation.
    if (rc == kResultOk)
        rc = inflater->InitNoHeader(range, info.uncompressedSize);
    range->ReleaseStream(); // the inflater keeps its own reference
    if (rc != kResultOk) {
        if (inflater)
            inflater->ReleaseStream();
        return rc;
    }
    *out = inflater;
    return kResultOk;
}

// A managed part counts as existing in whatever state it is, which covers new parts that the
// source package does not have yet. Not being found is a normal answer; other reader errors are
// returned, so that a read failure is not taken for a free name.
ResultCode DXmlTempFileManager::DoesFileExist(const char* partPath, bool* exists) {
    if (!partPath || !exists)
        return kErrBadArgument;
    uint32_t index = 0;
    if (FindFileByPath(partPath, &index) == kResultOk) {
        *exists = true;
        return kResultOk;
    }
    *exists = false;
    if (!m_sourceReader)
        return kResultOk;
    const ResultCode rc = TranslateMiniZipErrToCoreErr(unzLocateFile(m_sourceReader, partPath, 0));
    if (rc == kErrZipEndOfList)
        return kResultOk;
    // A name the ZIP format cannot hold is in no package.
    if (rc == kErrZipParam)
        return kResultOk;
    OSTX_TRY(rc);
    *exists = true;
    return kResultOk;
}

// Leaves the shared source reader standing on the part and lends it to the caller, who must not
// close it. Other methods here move that position too, for example DoesFileExist, so the entry has
// to be used before they are called. The table is not consulted, so edits are not visible this
// way.
ResultCode DXmlTempFileManager::LocateZipPartInSource(const char* partName,
                                                      UnzipArchive** archive) {
    if (!partName || !archive)
        return kErrBadArgument;
    if (!m_sourceReader)
        return kErrNotImplemented;
    OSTX_TRY(TranslateMiniZipErrToCoreErr(unzLocateFile(m_sourceReader, partName, 0)));
    *archive = m_sourceReader;
    return kResultOk;
}

// ---- creating parts ----

ResultCode DXmlTempFileManager::GetNewFilePath(const char* partPath, bool duplicate,
                                               char** newPath) {
    if (!partPath || !newPath || !m_state)
        return kErrBadArgument;
    const std::string path(partPath);
    const size_t slash = path.rfind('/');
    const size_t fileAt = slash == std::string::npos ? 0 : slash + 1;
    const size_t dot = path.rfind('.');
    // The candidate is sized from the path it comes from, however long its extension.
    const std::string folder = path.substr(0, fileAt);
    // A dot counts only inside the file name. In "a.b/file" the last dot is at 1 and the name
    // starts at 4, so there is no extension.
    const std::string extension =
        dot != std::string::npos && dot >= fileAt ? path.substr(dot) : std::string();
    // Each round draws a fresh id, so a name that is taken by a managed part or by the package
    // leads to a different candidate.
    for (;;) {
        uint32_t id = 0;
        OSTX_TRY(m_state->GetNextTempFileID(&id));
        std::string candidate;
        try {
            candidate = folder + (duplicate ? "duplicate" : "new") + std::to_string(id) + extension;
        } catch (const std::bad_alloc&) {
            return kErrPptxNoMemory;
        }
        bool exists = false;
        OSTX_TRY(DoesFileExist(candidate.c_str(), &exists));
        if (!exists)
            return xml_temp_file_manager::CopyOut(candidate, newPath);
    }
}

// Adds an empty part. The given path supplies folder and extension for the new name and is not
// read. *newPath is both input and output: null asks for a generated name, otherwise the caller's
// name is used, and that name is not checked for being taken.
ResultCode DXmlTempFileManager::CreateTempFile(const char* partPath, DXmlStream** out,
                                               char** newPath) {
    if (!partPath || !out || !newPath || !m_platform)
        return kErrBadArgument;
    bool made = false;
    if (!*newPath) {
        OSTX_TRY(GetNewFilePath(partPath, false, newPath));
        made = true;
    }
    // Frees the name only if it was generated here; one passed in still belongs to the caller.
    auto fail = [&](ResultCode rc) {
        if (made) {
            std::free(*newPath);
            *newPath = nullptr;
        }
        return rc;
    };
    if (std::strlen(*newPath) > kMaxPathLength)
        return fail(kErrPptxPathTooLong);
    uint32_t slot = 0;
    ResultCode rc = GetNextCachePosition(&slot);
    uint32_t id = 0;
    if (rc == kResultOk)
        rc = m_state->GetNextTempFileID(&id);
    DXmlStream* stream = nullptr;
    if (rc == kResultOk)
        rc = NewEditStream(id, &stream);
    if (rc != kResultOk)
        return fail(rc);
    // A new part exists nowhere else, so it is marked as edited even while empty. Otherwise
    // compression would drop it and the save would not find it.
    stream->SetIsEdited(true);
    rc = CacheTempFile(slot, id, *newPath, stream, nullptr, true);
    if (rc != kResultOk) {
        (void)stream->Close(m_platform, true);
        stream->ReleaseStream();
        return fail(rc);
    }
    *out = stream;
    return RecordCreatedFileChange(*newPath);
}

ResultCode DXmlTempFileManager::CopyStreamToNew(IZuvStream* source, uint32_t id, DXmlStream** out) {
    DXmlStream* copy = nullptr;
    OSTX_TRY(NewEditStream(id, &copy));
    ResultCode rc = source->Seek(0, IZuvStream::kFromStart);
    while (rc == kResultOk) {
        unsigned got = 0;
        rc = source->Read(m_copyBufferLength, m_copyBuffer.get(), &got);
        // Reaching the end is not an error, and the last read may return it together with some
        // bytes. Clearing the code lets those bytes be written; the loop then stops on a read of
        // zero bytes.
        if (rc == kErrFileEnd)
            rc = kResultOk;
        if (rc != kResultOk || got == 0)
            break;
        unsigned written = 0;
        rc = copy->Write(got, m_copyBuffer.get(), &written);
        if (rc == kResultOk && written != got)
            rc = kErrFileDiskFull;
    }
    if (rc == kResultOk)
        rc = copy->Seek(0, IZuvStream::kFromStart);
    if (rc != kResultOk) {
        (void)copy->Close(m_platform, true);
        copy->ReleaseStream();
        return rc;
    }
    copy->SetIsEdited(false);
    *out = copy;
    return kResultOk;
}

// Takes over the copy, which is closed and released here if the table cannot take it. The
// duplicate has no change file, and it is marked as edited because its name is not in the source
// package although its content may be.
ResultCode DXmlTempFileManager::AddDuplicate(const char* newPath, DXmlStream* copy, uint32_t slot,
                                             uint32_t id, DXmlStream** out) {
    const ResultCode rc = CacheTempFile(slot, id, newPath, copy, nullptr, true);
    if (rc != kResultOk) {
        (void)copy->Close(m_platform, true);
        copy->ReleaseStream();
        return rc;
    }
    copy->SetIsEdited(true);
    *out = copy;
    return RecordCreatedFileChange(newPath);
}

// Copies from wherever the current content is: the source package for an unmanaged part, the
// archive for one without a stream, or the open stream otherwise, so that unsaved edits are
// included. *newPath works as in CreateTempFile.
ResultCode DXmlTempFileManager::DuplicateTempFile(const char* partPath, DXmlStream** out,
                                                  char** newPath) {
    if (!partPath || !out || !newPath || !m_platform)
        return kErrBadArgument;
    uint32_t index = 0;
    const bool hasEntry = FindFileByPath(partPath, &index) == kResultOk;
    if (hasEntry && m_entries[index].state == kFree)
        return kErrPptxPartInUse;
    bool made = false;
    if (!*newPath) {
        OSTX_TRY(GetNewFilePath(partPath, true, newPath));
        made = true;
    }
    auto fail = [&](ResultCode rc) {
        if (made) {
            std::free(*newPath);
            *newPath = nullptr;
        }
        return rc;
    };
    if (std::strlen(*newPath) > kMaxPathLength)
        return fail(kErrPptxPathTooLong);
    // The table may grow here, so the original part is addressed by index below and not through a
    // reference taken earlier.
    uint32_t slot = 0;
    ResultCode rc = GetNextCachePosition(&slot);
    uint32_t id = 0;
    if (rc == kResultOk)
        rc = m_state->GetNextTempFileID(&id);
    if (rc != kResultOk)
        return fail(rc);
    char workingName[32];
    GenerateXmlTempFileName(workingName, id);
    DXmlStream* copy = nullptr;
    if (!hasEntry) {
        rc = InitWorkingFileStream(m_sourceReader, partPath, workingName, 1, &copy);
    } else if (m_entries[index].state == kArchived && !m_entries[index].stream) {
        // These three locals back the reader and must outlive it, which is why the reader is
        // closed at the end of this block.
        VFile file;
        ZipVFileContext context{};
        ZipIoCallbacks callbacks{};
        UnzipArchive* reader = OpenReader(&m_archive, &file, &context, &callbacks, &rc);
        if (!reader)
            return fail(kErrPptxNoMemory);
        rc = InitWorkingFileStream(reader, partPath, workingName, 1, &copy);
        unzClose(reader);
    } else {
        rc = CopyStreamToNew(m_entries[index].stream, id, &copy);
    }
    if (rc != kResultOk)
        return fail(rc);
    rc = AddDuplicate(*newPath, copy, slot, id, out);
    return rc == kResultOk || !made ? rc : fail(rc);
}

// ---- archives ----

UnzipArchive* DXmlTempFileManager::OpenReader(VFile* binding, VFile* file, ZipVFileContext* context,
                                              ZipIoCallbacks* callbacks, ResultCode* rc) {
    *rc = binding->GetPath() ? file->Init(binding) : kErrNotInitialised;
    if (*rc != kResultOk)
        return nullptr;
    *context = ZipVFileContext{file, 0};
    fill_vfile_filefunc(callbacks, context);
    int err = 0;
    UnzipArchive* reader = unzOpen2WithError(kZipVFileName, callbacks, &err);
    if (!reader)
        *rc = ZipCause(*context, err == ZipOk ? ZipBadArchive : err);
    return reader;
}

// No path, no file and a length of zero all count as empty. On an error *empty still says true, so
// the result code has to be checked first: taking an unreadable archive for an empty one would
// make RewriteArchive leave its entries out.
ResultCode DXmlTempFileManager::IsArchiveEmpty(VFile* archive, bool* empty) {
    *empty = true;
    if (!archive->GetPath())
        return kResultOk;
    // Only a file that is not there holds nothing; one that cannot be read may hold edits.
    struct stat st {};
    if (VFile::GetIo()->Stat(archive->GetPath(), &st) != 0)
        return errno == ENOENT ? kResultOk : ErrnoToResult(errno, kErrFileCannotOpen);
    VFile file;
    OSTX_TRY(file.Init(archive));
    OSTX_TRY(file.Open(VFile::kRead));
    unsigned size = 0;
    const ResultCode rc = file.GetFileSize(&size);
    (void)file.Close();
    OSTX_TRY(rc);
    *empty = size == 0;
    return kResultOk;
}

// Writes one entry from the source's stream or, if that is null, from its file, deflated at level
// 1, which favours speed over size. The entry is closed even after a failure, and the earlier
// error is the one returned.
ResultCode DXmlTempFileManager::WriteSource(ZipArchive* writer, const ArchiveSource& source) {
    ZipFileInfo info{};
    info.dosDate = xml_temp_file_manager::kEntryDosDate;
    OSTX_TRY(TranslateMiniZipErrToCoreErr(
        zipOpenNewFileInZip(writer, source.name, &info, nullptr, 0, nullptr, 0, nullptr, 8, 1)));
    // A stream still in use gets its position back afterwards.
    unsigned position = 0;
    ResultCode rc = source.stream ? source.stream->Tell(&position) : kResultOk;
    if (rc == kResultOk)
        rc = source.stream ? source.stream->Seek(0, IZuvStream::kFromStart) : source.file->Seek(0u);
    while (rc == kResultOk) {
        unsigned got = 0;
        rc = source.stream ? source.stream->Read(m_copyBufferLength, m_copyBuffer.get(), &got)
                           : source.file->Read(m_copyBufferLength, m_copyBuffer.get(), &got);
        if (rc == kErrFileEnd)
            rc = kResultOk;
        if (rc != kResultOk || got == 0)
            break;
        rc = TranslateMiniZipErrToCoreErr(zipWriteInFileInZip(writer, m_copyBuffer.get(), got));
    }
    const int closed = zipCloseFileInZip(writer);
    // Compression by force also archives streams whose user is in the middle of reading or
    // writing, so the position from before the copy is put back.
    if (rc == kResultOk && source.stream)
        rc = source.stream->Seek(position, IZuvStream::kFromStart);
    OSTX_TRY(rc);
    return TranslateMiniZipErrToCoreErr(closed);
}

// Builds a complete new archive next to the old one and puts it in place with the final Commit, so
// the old entries remain available until the new file is finished. Entries named in drop or add
// are left out of the copy; the rest are carried over in compressed form, without unpacking.
ResultCode DXmlTempFileManager::RewriteArchive(VFile* binding, const std::vector<std::string>& drop,
                                               const std::vector<ArchiveSource>& add) {
    if (!binding->GetPath() || !m_copyBuffer)
        return kErrNotInitialised;
    VFile oldFile;
    ZipVFileContext oldContext{};
    ZipIoCallbacks oldCallbacks{};
    UnzipArchive* reader = nullptr;
    ResultCode rc = kResultOk;
    bool empty = true;
    OSTX_TRY(IsArchiveEmpty(binding, &empty));
    if (!empty) {
        // A damaged archive is refused, not replaced: it may hold the only copy of an edit.
        reader = OpenReader(binding, &oldFile, &oldContext, &oldCallbacks, &rc);
        if (!reader)
            return rc;
    }
    SafeSave save;
    rc = save.Begin(binding->GetPath());
    VFile* out = save.File();
    // The ZIP writer opens the file itself through its callbacks, so the handle that Begin left
    // open is closed first. It is opened again before Commit.
    if (rc == kResultOk)
        rc = out->Close();
    if (rc != kResultOk) {
        if (reader)
            unzClose(reader);
        return rc;
    }
    ZipVFileContext context{out, 0};
    ZipIoCallbacks callbacks{};
    fill_vfile_filefunc(&callbacks, &context);
    ZipArchive* writer = zipOpen2(kZipVFileName, ZipAppendCreate, nullptr, &callbacks);
    if (!writer) {
        if (reader)
            unzClose(reader);
        return ZipCause(context, ZipErrIo);
    }
    // Names in add are skipped as well as those in drop: the new version replaces the old one, and
    // the archive does not end up with two entries of the same name.
    auto skipped = [&](const char* name) {
        for (const std::string& d : drop)
            if (d == name)
                return true;
        for (const ArchiveSource& a : add)
            if (std::strcmp(a.name, name) == 0)
                return true;
        return false;
    };
    // Counts the entries carried over. Together with add it shows whether the archive ends up
    // without entries, for instance after the last archived part has been brought out.
    uint32_t kept = 0;
    if (reader) {
        int err = unzGoToFirstFile(reader);
        char name[kMaxPathLength + 2];
        while (err == ZipOk) {
            ZipEntryInfo info{};
            err = unzGetCurrentFileInfo(reader, &info, name, sizeof name, nullptr, 0, nullptr, 0);
            if (err != ZipOk)
                break;
            // Names the manager writes fit; a longer one is kept as it stands.
            const bool fits = info.nameLength < sizeof name;
            if (!fits || !skipped(name)) {
                err = zipCopyEntryRaw(reader, writer);
                if (err != ZipOk)
                    break;
                ++kept;
            }
            err = unzGoToNextFile(reader);
        }
        // Running off the end of the list is the one normal way out of the loop. A raw copy can
        // fail on either side, so the old file's error is looked at first and then the new file's.
        if (err != ZipEndOfList) {
            rc = oldContext.lastError != 0 ? ResultCode(oldContext.lastError)
                                           : ZipCause(context, err);
        }
        // The old archive has to be closed before Commit puts the new file in its place.
        unzClose(reader);
    }
    for (size_t i = 0; rc == kResultOk && i < add.size(); ++i) {
        rc = WriteSource(writer, add[i]);
        // WriteSource sees just the general ZIP I/O code; the context of the new file may hold the
        // actual reason, such as a full disk.
        if (rc == kErrZipIo && context.lastError != 0)
            rc = ResultCode(context.lastError);
    }
    if (rc != kResultOk) {
        zipAbandon(writer);
        return rc;
    }
    // The directory first: a handle whose directory could not be written is dropped here.
    const int written = zipWriteDirectory(writer, nullptr);
    if (written != ZipOk) {
        rc = ZipCause(context, written);
        zipAbandon(writer);
        return rc;
    }
    const int closed = zipCloseWritten(writer);
    if (closed != ZipOk)
        return ZipCause(context, closed);
    OSTX_TRY(out->Open(VFile::kReadWrite));
    // An archive without entries is an empty file, as a new one is.
    if (kept == 0 && add.empty())
        OSTX_TRY(out->SetFileSize(0));
    return save.Commit();
}

// Brings an archived part and its change file back to disk, then takes them out of the archive.
// The order matters: both files are synced before the archive is rewritten, so a complete copy
// exists at each moment. The entry stays archived until the caller passes the results to
// CacheTempFile.
ResultCode DXmlTempFileManager::ReInitWorkingFileStream(uint32_t index, DXmlStream** out,
                                                        std::unique_ptr<VFile>* change) {
    CacheEntry& entry = m_entries[index];
    const uint32_t id = entry.tempFileId;
    VFile file;
    ZipVFileContext context{};
    ZipIoCallbacks callbacks{};
    ResultCode rc = kResultOk;
    UnzipArchive* reader = OpenReader(&m_archive, &file, &context, &callbacks, &rc);
    if (!reader)
        return kErrPptxNoMemory;
    char workingName[32];
    GenerateXmlTempFileName(workingName, id);
    char changeName[32];
    GenerateXmlChangeFileName(changeName, id);
    DXmlStream* stream = nullptr;
    // Mode 1 is needed for two reasons: this reader is not the source reader, which the read-only
    // mode would refuse, and the cast before Sync relies on getting a DXmlEditStream.
    rc = InitWorkingFileStream(reader, entry.path.get(), workingName, 1, &stream);
    std::unique_ptr<VFile> changeFile;
    if (rc == kResultOk) {
        // Only edited parts are archived, so this one still differs from the source package.
        // Without the flag the next compression would drop it.
        stream->SetIsEdited(true);
        // The copy must be on disk before the archive lets go of it.
        rc = static_cast<DXmlEditStream*>(stream)->Sync();
    }
    if (rc == kResultOk) {
        const ResultCode located =
            TranslateMiniZipErrToCoreErr(unzLocateFile(reader, changeName, 1));
        // No entry: the part was archived without a change file, created or not.
        if (located == kResultOk) {
            rc = InitChangeFile(changeName, &changeFile);
            if (rc == kResultOk)
                rc = DecompressFile(reader, changeName, nullptr, changeFile.get());
            if (rc == kResultOk)
                rc = changeFile->Sync();
        } else if (located != kErrZipEndOfList) {
            rc = located;
        }
    }
    unzClose(reader);
    // Part and change file are dropped in a single rewrite, so the archive does not keep one
    // without the other.
    if (rc == kResultOk)
        rc = RewriteArchive(&m_archive, {entry.path.get(), changeName}, {});
    if (rc != kResultOk) {
        // The archive still holds the copy: drop what was brought out.
        if (changeFile)
            (void)CloseChangeFile(&changeFile, true);
        if (stream) {
            (void)stream->Close(m_platform, true);
            stream->ReleaseStream();
        }
        return rc;
    }
    *out = stream;
    *change = std::move(changeFile);
    return kResultOk;
}

// ---- compression ----

ResultCode DXmlTempFileManager::CompressEntries(bool force) {
    std::vector<ArchiveSource> add;
    std::vector<uint32_t> archived;
    std::vector<std::string> changeNames;
    try {
        for (size_t i = 0; i < m_entries.size(); ++i) {
            CacheEntry& entry = m_entries[i];
            if (!entry.stream || !entry.path)
                continue;
            const bool released = entry.state == kReleased;
            const bool inUse = entry.state == kInUse;
            // An unedited part is not worth archiving, since it can be read again from the source
            // package; the last loop deals with those.
            if (!entry.stream->GetIsEdited() || !(released || (force && inUse)))
                continue;
            archived.push_back(uint32_t(i));
            add.push_back({entry.path.get(), entry.stream, nullptr});
            if (entry.changeFile)
                changeNames.emplace_back(GetChangeFileName(entry.tempFileId));
        }
        // The sources keep pointers into changeNames, and adding a name may move the earlier
        // strings, so pointers are taken only after all names have been collected. The counter
        // follows the order of the archived list: if entries 2, 5 and 7 are archived and 2 and 7
        // have change files, they use names 0 and 1.
        size_t c = 0;
        for (uint32_t i : archived) {
            if (m_entries[i].changeFile) {
                // Changes still in the file's buffer are pushed out before the archive copies
                // them.
                OSTX_TRY(m_entries[i].changeFile->FlushBuffer());
                add.push_back({changeNames[c++].c_str(), nullptr, m_entries[i].changeFile.get()});
            }
        }
    } catch (const std::bad_alloc&) {
        return kErrPptxNoMemory;
    }
    // One new archive takes every copy and change file; nothing else moves unless it is durable.
    if (!add.empty()) {
        if (!m_archive.GetPath())
            return kErrPptxNoMemory;
        OSTX_TRY(RewriteArchive(&m_archive, {}, add));
    }
    ResultCode first = kResultOk;
    // The archive is already in place at this point, so a failed close does not stop the loops;
    // the first error is kept for the caller.
    auto note = [&first](ResultCode rc) {
        if (first == kResultOk)
            first = rc;
    };
    for (uint32_t i : archived) {
        CacheEntry& entry = m_entries[i];
        // An entry in use keeps its stream and change file open for its data object.
        const bool held = entry.state == kInUse;
        // An archived entry that still has its stream is one taken by force. Such an entry is
        // skipped by later compressions, and FinishedSave sets it back to in use.
        entry.state = kArchived;
        if (held)
            continue;
        note(CloseWorkingFileStream(&entry, true));
        if (entry.changeFile)
            note(CloseChangeFile(&entry.changeFile, true));
    }
    // Released parts without edits give up their stream, change file and path, so their slots can
    // be reused. The parts archived above no longer have the released state and are not touched.
    for (CacheEntry& entry : m_entries) {
        if (entry.state != kReleased || !entry.stream || entry.stream->GetIsEdited())
            continue;
        note(CloseWorkingFileStream(&entry, true));
        if (entry.changeFile)
            note(CloseChangeFile(&entry.changeFile, true));
        entry.state = kFree;
        entry.flags = 0;
        entry.path.reset();
    }
    return first;
}

ResultCode DXmlTempFileManager::Compress() {
    return m_compressionEnabled ? CompressEntries(false) : kResultOk;
}

// Works even when compression has not been enabled, and includes parts that are still in use.
ResultCode DXmlTempFileManager::ForceCompress() {
    return CompressEntries(true);
}

// Runs a compression at once to pick up the parts that were released while it was off.
ResultCode DXmlTempFileManager::EnableCompression() {
    m_compressionEnabled = true;
    return Compress();
}

// ---- saving ----

ResultCode DXmlTempFileManager::EnableDirectArchiveAccess() {
    DisableDirectArchiveAccess();
    bool empty = true;
    if (IsArchiveEmpty(&m_archive, &empty) != kResultOk)
        return kErrFileCannotOpen;
    if (empty)
        return kResultOk;
    ResultCode rc = kResultOk;
    m_directReader =
        OpenReader(&m_archive, &m_directFile, &m_directContext, &m_directCallbacks, &rc);
    if (!m_directReader)
        return kErrFileCannotOpen;
    m_directOn = true;
    return kResultOk;
}

void DXmlTempFileManager::DisableDirectArchiveAccess() {
    if (m_directReader)
        unzClose(m_directReader);
    m_directReader = nullptr;
    m_directOn = false;
}

// The result has exactly the length of partPath. For "ppt/slides/slide1.xml", 21 characters, the
// working name "xmltmp12.zuv" has 12 and gets 9 underscores added. The caller frees the name.
ResultCode DXmlTempFileManager::GetDirtyTempName(const char* workingName, const char* partPath,
                                                 char** name) {
    if (!workingName || !partPath || !name)
        return kErrBadArgument;
    const size_t length = std::strlen(partPath);
    if (length == 0)
        return kErrBadArgument;
    const size_t working = std::strlen(workingName);
    if (length >= working) {
        std::string result(workingName);
        result.append(length - working, '_');
        return xml_temp_file_manager::CopyOut(result, name);
    }
    // A short path: names of its own length, made from a counter in base 36 and padded with
    // underscores, until one is free. Short names are few; the search is bounded.
    static const char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    // For a path of 5 characters, n = 0 gives "0____" and n = 36 gives "10___". For a path of one
    // character the search ends at n = 36, when two digits are needed, and reports that nothing
    // was found.
    for (uint32_t n = 0; n < 4096; ++n) {
        std::string candidate;
        uint32_t v = n;
        do {
            candidate.insert(candidate.begin(), kDigits[v % 36]);
            v /= 36;
        } while (v != 0);
        if (candidate.size() > length)
            break;
        candidate.append(length - candidate.size(), '_');
        bool exists = false;
        OSTX_TRY(DoesFileExist(candidate.c_str(), &exists));
        if (!exists)
            return xml_temp_file_manager::CopyOut(candidate, name);
    }
    return kErrPptxNotFound;
}

// Steps through the parts that have to be saved. Start with 0 and pass *found back as the next
// start: if entry 1 is the first dirty one, *found is 2. At the end *found is kNoDirtyEntry and
// the result is still success. Outputs other than found may be null. The path belongs to the
// entry, while a stream and a dirty name belong to the caller.
ResultCode DXmlTempFileManager::GetNextDirtyTempFile(uint32_t start, uint32_t* found,
                                                     IZuvStream** stream, char** dirtyName,
                                                     const char** partPath, bool* created) {
    if (!found)
        return kErrBadArgument;
    *found = kNoDirtyEntry;
    for (size_t i = start; i < m_entries.size(); ++i) {
        CacheEntry& entry = m_entries[i];
        if (!entry.path)
            continue;
        ResultCode rc = kResultOk;
        IZuvStream* delivered = nullptr;
        // Archived parts count as dirty without a further check, because only edited ones get
        // there. Without direct access the part is still reported, but its stream is null.
        if (entry.state == kArchived) {
            if (stream && m_directReader)
                rc = GetDirectStreamFromZip(m_directReader, &m_directFile, entry.path.get(),
                                            &delivered);
        } else if ((entry.state == kReleased || entry.state == kInUse) && entry.stream &&
                   entry.stream->GetIsEdited()) {
            if (stream) {
                // The added reference makes this case equal to the archive case: the caller
                // releases the stream in both.
                entry.stream->AddRefStream();
                delivered = entry.stream;
            }
        } else {
            continue;
        }
        *found = uint32_t(i + 1);
        if (stream)
            *stream = delivered;
        if (partPath)
            *partPath = entry.path.get();
        if (created)
            *created = (entry.flags & kFlagCreated) != 0;
        if (rc != kResultOk)
            return rc;
        if (dirtyName) {
            char workingName[32];
            GenerateXmlTempFileName(workingName, entry.tempFileId);
            rc = GetDirtyTempName(workingName, entry.path.get(), dirtyName);
            // The stream is taken back if the name cannot be made, so a caller that gets an error
            // has nothing to release.
            if (rc != kResultOk && delivered) {
                delivered->ReleaseStream();
                *stream = nullptr;
            }
        }
        return rc;
    }
    return kResultOk;
}

// Looks up a single part by path and reports an unedited one as not managed. An archived part is
// delivered only with direct access enabled and a stream pointer given. For an open edited part a
// null pointer just asks whether it is dirty. The caller releases the stream it gets.
ResultCode DXmlTempFileManager::GetDirtyTempFile(const char* partPath, IZuvStream** stream) {
    if (!partPath)
        return kErrBadArgument;
    bool counted = false;
    for (CacheEntry& entry : m_entries) {
        if (!entry.path || std::strcmp(entry.path.get(), partPath) != 0)
            continue;
        if (entry.state == kArchived) {
            if (m_directReader && stream) {
                OSTX_TRY(GetDirectStreamFromZip(m_directReader, &m_directFile, partPath, stream));
                counted = true;
            }
        } else if ((entry.state == kReleased || entry.state == kInUse) && entry.stream &&
                   entry.stream->GetIsEdited()) {
            if (stream) {
                entry.stream->AddRefStream();
                *stream = entry.stream;
            }
            counted = true;
        }
        if (counted)
            return kResultOk;
    }
    return kErrPptxNotManaged;
}

// Ends a save. After a failed one only the direct reader is closed, so that the edits stay dirty
// and can be saved again. After a successful one the package is the new baseline: no entry counts
// as edited or created any more. The first error is kept while the rest is still carried out.
ResultCode DXmlTempFileManager::FinishedSave(bool saved) {
    DisableDirectArchiveAccess();
    if (!saved)
        return kResultOk;
    ResultCode first = kResultOk;
    for (CacheEntry& entry : m_entries) {
        // Archived parts without a stream are forgotten here. The next GetTempFile loads them
        // through m_sourceReader, so UpdateSourceZip has to supply the new package by then.
        if (entry.state == kArchived && !entry.stream) {
            entry.path.reset();
            entry.state = kFree;
            entry.flags = 0;
        } else if (entry.stream) {
            if (entry.state == kArchived)
                entry.state = kInUse; // archived by a forced compression, still held
            entry.stream->SetIsEdited(false);
            entry.flags = 0;
            if (entry.changeFile) {
                // The recorded changes are part of the saved package, so the file is emptied but
                // stays open for the edits that follow.
                const ResultCode rc = entry.changeFile->SetFileSize(0);
                if (rc != kResultOk && first == kResultOk)
                    first = rc;
            }
        }
    }
    // The saved package holds every archived copy now.
    ResultCode rc = m_archive.GetPath() ? m_archive.Create() : kResultOk;
    if (rc != kResultOk && first == kResultOk)
        first = rc;
    if (m_insertArchive.GetPath()) {
        rc = m_insertArchive.Destroy();
        if (rc != kResultOk && first == kResultOk)
            first = rc;
    }
    m_createdParts.clear();
    // With the archive and change files reset, the state should not count any file as recoverable;
    // an earlier error still takes precedence in the result.
    rc = m_state ? m_state->ClearRecoverableFileCount() : kResultOk;
    return first != kResultOk ? first : rc;
}

// Points later loads and the streams now open at a new package. The old file and reader are not
// closed here, which is left to their owner. It stops at the first stream that fails, with the new
// source already stored and later streams not yet told.
ResultCode DXmlTempFileManager::UpdateSourceZip(VFile* package, UnzipArchive* reader) {
    m_sourceFile = package;
    m_sourceReader = reader;
    for (CacheEntry& entry : m_entries) {
        if (!entry.stream || !entry.path || (entry.state != kReleased && entry.state != kInUse))
            continue;
        OSTX_TRY(entry.stream->UpdateSource(m_platform, reader, package, entry.path.get()));
    }
    return kResultOk;
}

} // namespace Brommel_Ostrane_Stagewell
