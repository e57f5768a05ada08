// The working-file manager's change files, its log of created parts, suspend and recovery.
#include <cstring>
#include <new>

#include "core/byte-order.h"
#include "core/safe-save.h"
#include "slides/binary/platform-extender.h"
#include "slides/binary/ppt-working-files.h"
#include "slides/binary/saved-state.h"
#include "slides/ooxml/pptx-result.h"
#include "slides/ooxml/xml-stream.h"
#include "slides/ooxml/xml-temp-file-manager.h"

namespace Brommel_Ostrane_Stagewell {

namespace xml_temp_file_changes {

// State, flags and path length take 2 bytes each and the temp file id 4, all little-endian; the
// path follows without a terminator. A 21-byte path such as ppt/slides/slide1.xml makes a record
// of 31 bytes.
constexpr unsigned kRecordHeader = 10;

// At least one character must precede the extension: "a.chg" (5) passes, ".chg" (4) does not.
bool EndsWithChg(const char* name, size_t length) {
    return length >= 5 && std::memcmp(name + length - 4, ".chg", 4) == 0;
}

} // namespace xml_temp_file_changes

// ---- change files ----

ResultCode DXmlTempFileManager::GetChangeFile(IZuvShiftStream* stream, VFile** file) {
    if (!file)
        return kErrBadArgument;
    const int index = FindEntryByStream(stream);
    if (index < 0)
        return kErrPptxNotManaged;
    CacheEntry& entry = m_entries[size_t(index)];
    if (!entry.changeFile)
        return kErrPptxNoChangeFile;
    *file = entry.changeFile.get();
    return kResultOk;
}

// Makes the one change file an entry may have. The file is created and reported to the state as
// recoverable before the entry takes it, so a failure at either step leaves the entry without one.
ResultCode DXmlTempFileManager::CreateChangeFile(IZuvShiftStream* stream, VFile** file) {
    if (!file)
        return kErrBadArgument;
    const int index = FindEntryByStream(stream);
    if (index < 0)
        return kErrPptxNotManaged;
    CacheEntry& entry = m_entries[size_t(index)];
    if (entry.changeFile)
        return kErrPptxChangeFileExists;
    // The header's slot holds 255 bytes of path and a terminator; a longer one is not cut.
    if (!entry.path || std::strlen(entry.path.get()) > kMaxPathLength)
        return kErrPptxPathTooLong;
    std::unique_ptr<VFile> created;
    OSTX_TRY(InitChangeFile(GetChangeFileName(entry.tempFileId), &created));
    const ResultCode rc = m_state->AddRecoverableFile(entry.tempFileId);
    if (rc != kResultOk) {
        (void)CloseChangeFile(&created, true);
        return rc;
    }
    entry.changeFile = std::move(created);
    *file = entry.changeFile.get();
    return kResultOk;
}

ResultCode DXmlTempFileManager::InitChangeFile(const char* name, std::unique_ptr<VFile>* file) {
    if (!name || !file || !m_platform)
        return kErrBadArgument;
    std::unique_ptr<VFile> created(new (std::nothrow) VFile);
    if (!created)
        return kErrPptxNoMemory;
    OSTX_TRY(CreateWorkingFile(m_platform, created.get(), name, m_prefix.c_str()));
    const ResultCode rc = created->Open(VFile::kReadWrite);
    if (rc != kResultOk) {
        (void)created->Destroy();
        return rc;
    }
    *file = std::move(created);
    return kResultOk;
}

// An empty pointer counts as closed, which lets an error path pass a file that was never made, as
// RecoverChangeFile does when InitChangeFile fails. The object is freed even when closing fails,
// so a caller cannot try again with it.
ResultCode DXmlTempFileManager::CloseChangeFile(std::unique_ptr<VFile>* file, bool discard) {
    if (!file || !*file)
        return kResultOk;
    const ResultCode rc = CloseWorkingFile(m_platform, file->get(), discard);
    file->reset();
    return rc;
}

// ---- the created-part log ----

ResultCode DXmlTempFileManager::RecordCreatedFileChange(const char* partPath) {
    if (!partPath)
        return kErrBadArgument;
    // RecoverCreatedWorkingFileStreams passes over names longer than this, so a longer path could
    // be logged but would not come back.
    if (std::strlen(partPath) > kMaxPathLength)
        return kErrPptxPathTooLong;
    try {
        m_createdParts.emplace_back(partPath);
    } catch (const std::bad_alloc&) {
        return kErrPptxNoMemory;
    }
    return kResultOk;
}

// Writes the parts recorded since the last call into m_insertArchive in a single rewrite; recovery
// later rebuilds created parts from that archive. The log is emptied on failure as well as on
// success, so the next call does not try a failed batch again.
ResultCode DXmlTempFileManager::EndChange() {
    if (m_createdParts.empty())
        return kResultOk;
    ResultCode rc = kResultOk;
    std::vector<ArchiveSource> add;
    try {
        for (const std::string& path : m_createdParts) {
            bool listed = false;
            for (const ArchiveSource& a : add)
                listed = listed || path == a.name;
            if (listed)
                continue; // a part recorded twice is written once
            DXmlStream* stream = nullptr;
            rc = GetSharedStreamAccess(path.c_str(), &stream);
            if (rc != kResultOk)
                break;
            add.push_back({path.c_str(), stream, nullptr});
        }
    } catch (const std::bad_alloc&) {
        rc = kErrPptxNoMemory;
    }
    if (rc == kResultOk)
        rc = RewriteArchive(&m_insertArchive, {}, add);
    m_createdParts.clear();
    return rc;
}

// ---- suspend ----

ResultCode DXmlTempFileManager::WriteTempFileCache() {
    VFile binding;
    const std::string name = m_prefix + kXmlTempFileCacheName;
    OSTX_TRY(InitWorkingFile(m_platform, &binding, name.c_str()));
    // Path lengths are checked over the whole table first, so one that is too long is reported
    // before the save begins.
    for (const CacheEntry& entry : m_entries) {
        if ((entry.state == kArchived || entry.state == kReleased) &&
            (!entry.path || std::strlen(entry.path.get()) > kMaxPathLength))
            return kErrPptxPathTooLong;
    }
    // A suspend interrupted half-way leaves the old file or none, never half a table.
    SafeSave save;
    OSTX_TRY(save.Begin(binding.GetPath()));
    VFile* out = save.File();
    // An entry in any other state is written as ten zero bytes instead of being left out, so that
    // record n still stands for table position n when it is read back.
    for (const CacheEntry& entry : m_entries) {
        uint8_t header[xml_temp_file_changes::kRecordHeader] = {};
        size_t length = 0;
        if (entry.state == kArchived || entry.state == kReleased) {
            length = std::strlen(entry.path.get());
            put_le16(entry.state, header);
            put_le16(entry.flags, header + 2);
            put_le32(entry.tempFileId, header + 4);
            put_le16(uint16_t(length), header + 8);
        }
        OSTX_TRY(out->Write(sizeof header, header));
        if (length)
            OSTX_TRY(out->Write(unsigned(length), entry.path.get()));
    }
    return save.Commit();
}

// The compress has to come first: ParseTempFile refuses a file holding a record that is neither
// archived nor free, so the table is written only once the archiving is done.
ResultCode DXmlTempFileManager::Suspend() {
    if (!m_platform)
        return kErrNotInitialised;
    OSTX_TRY(ForceCompress());
    return WriteTempFileCache();
}

ResultCode DXmlTempFileManager::Unsuspend(IPlatformExtender* platform, VFile* package,
                                          UnzipArchive* reader, DPowerPointState* state,
                                          const char* prefix) {
    // A missing "archive.zuv" is made by the first archiving, as a new archive.
    OSTX_TRY(StartUp(platform, package, reader, state, prefix));
    VFile cache;
    OSTX_TRY(OpenWorkingFile(m_platform, &cache, kXmlTempFileCacheName, m_prefix.c_str(), false));
    bool open = false;
    OSTX_TRY(cache.IsOpen(&open));
    if (!open)
        return kResultOk;
    const ResultCode rc = ParseTempFile(&cache);
    if (rc != kResultOk) {
        // The file stays for another look; the table holds nothing of it.
        (void)cache.Close();
        m_entries.clear();
        return rc;
    }
    // The table has been taken over, and destroying its file keeps a later Unsuspend from
    // restoring it a second time.
    return cache.Destroy();
}

// Reads what WriteTempFileCache wrote and appends one entry per record. Records are collected in a
// local table first, so a malformed file adds nothing to m_entries. Running out of memory during
// the final move can leave part of the table there; Unsuspend clears it on failure.
ResultCode DXmlTempFileManager::ParseTempFile(VFile* file) {
    if (!file)
        return kErrBadArgument;
    unsigned size = 0;
    OSTX_TRY(file->GetFileSize(&size));
    OSTX_TRY(file->Seek(0u));
    std::vector<CacheEntry> parsed;
    unsigned at = 0;
    while (at < size) {
        // The subtraction cannot wrap, since at never passes size. In a file of 41 bytes whose
        // first record takes 31, the next header just fits in the 10 bytes left; a path length of
        // 1 in it would exceed the 0 remaining and be refused.
        if (size - at < xml_temp_file_changes::kRecordHeader)
            return kErrPptxMalformedScratch;
        uint8_t header[xml_temp_file_changes::kRecordHeader];
        OSTX_TRY(file->Read(sizeof header, header));
        at += sizeof header;
        const uint16_t state = get_ule16(header);
        const uint16_t flags = get_ule16(header + 2);
        const uint32_t id = get_ule32(header + 4);
        const uint16_t length = get_ule16(header + 8);
        // Both limits are checked before the path is read: the first keeps it within the buffer
        // with room for the terminator, the second within the file.
        if (length > kMaxPathLength || length > size - at)
            return kErrPptxMalformedScratch;
        // Only archived copies outlive a suspend; a released one lost its working file.
        if (state != kFree && state != kArchived)
            return kErrPptxMalformedScratch;
        if (state == kArchived && length == 0)
            return kErrPptxMalformedScratch;
        char path[kMaxPathLength + 1];
        if (length)
            OSTX_TRY(file->Read(length, path));
        path[length] = 0;
        at += length;
        try {
            parsed.emplace_back();
        } catch (const std::bad_alloc&) {
            return kErrPptxNoMemory;
        }
        CacheEntry& entry = parsed.back();
        if (state == kArchived) {
            // The path is used as a C string from here on, so an inner zero would shorten it to a
            // different name.
            if (std::memchr(path, 0, length) != nullptr)
                return kErrPptxMalformedScratch;
            entry.state = kArchived;
            entry.flags = flags & kFlagCreated;
            entry.tempFileId = id;
            entry.path.reset(new (std::nothrow) char[length + 1]);
            if (!entry.path)
                return kErrPptxNoMemory;
            std::memcpy(entry.path.get(), path, size_t(length) + 1);
        }
    }
    try {
        for (CacheEntry& entry : parsed)
            m_entries.push_back(std::move(entry));
    } catch (const std::bad_alloc&) {
        return kErrPptxNoMemory;
    }
    return kResultOk;
}

// ---- recovery ----

ResultCode DXmlTempFileManager::StartRecovery(VFile* recoveryArchive) {
    if (!recoveryArchive)
        return kErrBadArgument;
    m_recoveryArchive = recoveryArchive;
    m_recovery.clear();
    // The change files must be indexed before created parts are rebuilt, because each rebuilt part
    // looks for its own in m_recovery.
    OSTX_TRY(PrepareChangeFilesForRecovery());
    return RecoverCreatedWorkingFileStreams();
}

void DXmlTempFileManager::FinishRecovery() {
    m_recoveryArchive = nullptr;
    m_recovery.clear();
}

// Fills m_recovery, which pairs each change-file entry of the recovery archive with the part path
// stored in its header. Only the header is unpacked here; RecoverChangeFile unpacks the whole
// entry when its part is asked for. The zip walk reports through err, the manager's own failures
// through rc.
ResultCode DXmlTempFileManager::PrepareChangeFilesForRecovery() {
    if (!m_recoveryArchive)
        return kErrNotInitialised;
    VFile file;
    ZipVFileContext context{};
    ZipIoCallbacks callbacks{};
    ResultCode rc = kResultOk;
    UnzipArchive* reader = OpenReader(m_recoveryArchive, &file, &context, &callbacks, &rc);
    if (!reader)
        return kResultOk; // no archive: nothing to recover from
    int err = unzGoToFirstFile(reader);
    while (err == ZipOk && rc == kResultOk) {
        char name[kMaxPathLength + 2];
        ZipEntryInfo info{};
        err = unzGetCurrentFileInfo(reader, &info, name, sizeof name, nullptr, 0, nullptr, 0);
        if (err != ZipOk)
            break;
        // A name longer than the buffer is cut while nameLength still gives its full length, so
        // the length is tested first; EndsWithChg would otherwise read past the buffer.
        if (info.nameLength <= kMaxPathLength &&
            xml_temp_file_changes::EndsWithChg(name, info.nameLength)) {
            err = unzOpenCurrentFile(reader);
            if (err != ZipOk)
                break;
            uint8_t header[kChangeHeaderSize];
            unsigned got = 0;
            // One read may give fewer bytes than asked for. Zero ends the entry and leaves the
            // judgement to the kChangeHeaderNeeded test; a negative value is a zip error.
            while (got < sizeof header) {
                const int n = unzReadCurrentFile(reader, header + got, sizeof header - got);
                if (n <= 0) {
                    if (n < 0)
                        err = n;
                    break;
                }
                got += unsigned(n);
            }
            // Only the header was wanted: a CRC check needs the whole entry, so the close's
            // answer says nothing here.
            (void)unzCloseCurrentFile(reader);
            if (err != ZipOk)
                break;
            if (got < kChangeHeaderNeeded) {
                rc = kErrPptxNoChangeFile;
                break;
            }
            // The path ends at its terminator or at the slot's end, whichever comes first.
            const char* path = reinterpret_cast<const char*>(header + 4);
            const size_t length = strnlen(path, got - 4);
            try {
                m_recovery.push_back(
                    {std::string(name, info.nameLength), std::string(path, length)});
            } catch (const std::bad_alloc&) {
                rc = kErrPptxNoMemory;
                break;
            }
        }
        err = unzGoToNextFile(reader);
    }
    unzClose(reader);
    // The failures kept in rc leave err at ZipOk, so rc is reported first. After that, the end of
    // the list is the one good ending.
    OSTX_TRY(rc);
    return err == ZipEndOfList ? kResultOk : ZipCause(context, err);
}

// Restores one part's change file under the name of the temp file id given. When no record has
// that path it succeeds and leaves *file as it was, so the caller learns from the pointer whether
// there was a change file.
ResultCode DXmlTempFileManager::RecoverChangeFile(uint32_t tempFileId, const char* partPath,
                                                  DXmlStream* stream,
                                                  std::unique_ptr<VFile>* file) {
    if (!partPath || !file)
        return kErrBadArgument;
    const RecoveryRecord* record = nullptr;
    for (const RecoveryRecord& r : m_recovery) {
        if (r.partPath == partPath) {
            record = &r;
            break;
        }
    }
    if (!record || !m_recoveryArchive)
        return kResultOk;
    VFile archiveFile;
    ZipVFileContext context{};
    ZipIoCallbacks callbacks{};
    ResultCode rc = kResultOk;
    UnzipArchive* reader = OpenReader(m_recoveryArchive, &archiveFile, &context, &callbacks, &rc);
    if (!reader)
        return kErrPptxNoMemory;
    std::unique_ptr<VFile> change;
    rc = InitChangeFile(GetChangeFileName(tempFileId), &change);
    if (rc == kResultOk)
        rc = DecompressFile(reader, record->entryName.c_str(), nullptr, change.get());
    // The contents are synced before the state is told of the file, so that what it lists as
    // recoverable has been written completely.
    if (rc == kResultOk)
        rc = change->Sync();
    unzClose(reader);
    if (rc == kResultOk)
        rc = m_state->AddRecoverableFile(tempFileId);
    if (rc != kResultOk) {
        (void)CloseChangeFile(&change, true);
        return rc;
    }
    if (stream)
        stream->SetIsEdited(true);
    *file = std::move(change);
    return kResultOk;
}

// Rebuilds one created part from the insert archive: a working file under a fresh id, its change
// file if there is one, then the cache entry. Place and id are obtained before the stream is
// opened, so their failures need no clean-up, while later ones close and discard the stream.
ResultCode DXmlTempFileManager::RecoverCreatedWorkingFileStream(UnzipArchive* reader,
                                                                const char* partPath) {
    uint32_t existing = 0;
    if (FindFileByPath(partPath, &existing) == kResultOk)
        return kResultOk; // an entry recorded twice comes back once
    uint32_t slot = 0;
    OSTX_TRY(GetNextCachePosition(&slot));
    uint32_t id = 0;
    OSTX_TRY(m_state->GetNextTempFileID(&id));
    char workingName[32];
    GenerateXmlTempFileName(workingName, id);
    DXmlStream* stream = nullptr;
    OSTX_TRY(InitWorkingFileStream(reader, partPath, workingName, 1, &stream));
    stream->SetIsEdited(true);
    std::unique_ptr<VFile> change;
    ResultCode rc = RecoverChangeFile(id, partPath, stream, &change);
    if (rc == kResultOk)
        rc = CacheTempFile(slot, id, partPath, stream, std::move(change), true);
    if (rc != kResultOk) {
        (void)stream->Close(m_platform, true);
        stream->ReleaseStream();
        return rc;
    }
    return ReleaseFile(stream);
}

ResultCode DXmlTempFileManager::RecoverCreatedWorkingFileStreams() {
    VFile file;
    ZipVFileContext context{};
    ZipIoCallbacks callbacks{};
    ResultCode rc = kResultOk;
    bool empty = true;
    OSTX_TRY(IsArchiveEmpty(&m_insertArchive, &empty));
    if (empty)
        return kResultOk;
    UnzipArchive* reader = OpenReader(&m_insertArchive, &file, &context, &callbacks, &rc);
    if (!reader)
        return kResultOk;
    // The names first: rebuilding a part moves the reader's current entry.
    std::vector<std::string> names;
    int err = unzGoToFirstFile(reader);
    try {
        while (err == ZipOk) {
            char name[kMaxPathLength + 2];
            ZipEntryInfo info{};
            err = unzGetCurrentFileInfo(reader, &info, name, sizeof name, nullptr, 0, nullptr, 0);
            if (err != ZipOk)
                break;
            // Names that cannot be used are passed over without an error. One with an inner zero
            // would be cut short by c_str() when its part is rebuilt.
            if (info.nameLength > 0 && info.nameLength <= kMaxPathLength &&
                std::memchr(name, 0, info.nameLength) == nullptr)
                names.emplace_back(name, info.nameLength);
            err = unzGoToNextFile(reader);
        }
    } catch (const std::bad_alloc&) {
        unzClose(reader);
        return kErrPptxNoMemory;
    }
    // A listing that broke off sets rc, and the loop below then rebuilds nothing from the partial
    // list.
    if (err != ZipEndOfList)
        rc = ZipCause(context, err);
    unsigned rebuilt = 0;
    for (size_t i = 0; rc == kResultOk && i < names.size(); ++i) {
        rc = RecoverCreatedWorkingFileStream(reader, names[i].c_str());
        // Compressing after each full group limits how many rebuilt parts pile up. If
        // kRecoverCompressEvery were 4, ten parts would compress after the 4th and the 8th, and
        // the last two would be left to the compress at the end.
        if (rc == kResultOk && ++rebuilt % kRecoverCompressEvery == 0)
            rc = Compress();
    }
    unzClose(reader);
    OSTX_TRY(rc);
    return Compress();
}

} // namespace Brommel_Ostrane_Stagewell
