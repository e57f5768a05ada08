// Suspending, unsuspending and recovering a presentation package. A suspend writes everything
// the model holds into its working files in the scratch folder and keeps them; an unsuspend
// takes them up again when the package is the one suspended, replays the change history on
// the package when editing was interrupted, or removes them and opens the package afresh.
#include <dirent.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "core/byte-order.h"
#include "core/safe-save.h"
#include "core/vfile.h"
#include "core/zip.h"
#include "slides/binary/platform-extender.h"
#include "slides/binary/ppt-working-files.h"
#include "slides/binary/resource-manager.h"
#include "slides/binary/saved-state.h"
#include "slides/binary/selection.h"
#include "slides/ooxml/pptx-result.h"
#include "slides/ooxml/xml-generic-change.h"
#include "slides/ooxml/xml-powerpoint-file.h"
#include "slides/ooxml/xml-read-utils.h"
#include "slides/ooxml/xml-temp-file-manager.h"

namespace Brommel_Ostrane_Stagewell {

namespace xml_powerpoint_file_suspend {

// UnsuspendFile returns this when the package's checksum differs from the signature's and the
// preference is kPptRecoveryReport. Nothing has been purged or opened by then.
constexpr ResultCode kErrFileChanged = 0x07372C32;
// The checksum matches, but the working files hold edits and were not left in the suspended state.
// UnsuspendFile returns this for kPptRecoveryReport and leaves those files in place.
constexpr ResultCode kErrEditsInterrupted = 0x07372C33;
// The preference asks for recovery but the package's content has changed. The logged changes apply
// to the package as it was, so they are not replayed onto a different one.
constexpr ResultCode kErrFileChangedRecover = 0x07372CF8;
constexpr ResultCode kErrNoResourceManager = 0x07370003;
// A recoverable id has neither an archive entry nor a loose file. ArchiveChangeFiles stops on it
// rather than commit an archive that lacks a change.
constexpr ResultCode kErrChangeFileMissing = 0x07370007;
/// Temp-file ids handed out before the saved state could be read.
constexpr uint32_t kDefaultTempIdCounter = 256;
// AddFileEntry reads this many bytes at a time into a buffer its caller supplies, so
// ArchiveChangeFiles must allocate at least as much.
constexpr unsigned kCopyChunk = 60000;
constexpr char kPresPartCopyName[] = "PresPartCopy.xml";
/// The saved-state header: version, save state, edit offset, edit id, next slide id, counter.
constexpr unsigned kSavedStateHeader = 22;

/// The named files of a document in the scratch folder, besides the numbered ones.
const char* const kDocumentFiles[] = {
    kXmlTempFileCacheName, kPptSavedStateName,    kPptxGenericChangeName, kXmlArchiveName,
    kXmlInsertArchiveName, kXmlChangeArchiveName, kPresPartCopyName};
// PurgeRecoveryFiles removes these two by name; the other names in kDocumentFiles are left alone
// after a recovery.
const char* const kRecoveryFiles[] = {kXmlChangeArchiveName, kPresPartCopyName};

/// A reader over the archive at `path`, or none for a missing or empty file.
struct ArchiveReader {
    // `side` keeps a pointer to `file`, and the reader works through the callbacks in `side`. The
    // destructor closes the reader first, while both still exist. A copy would point into the
    // other object and close the reader twice, hence the deleted copy operations.
    VFile file;
    std::unique_ptr<ZipVFileSide> side;
    UnzipArchive* reader = nullptr;
    ArchiveReader() = default;
    ArchiveReader(const ArchiveReader&) = delete;
    ArchiveReader& operator=(const ArchiveReader&) = delete;
    ~ArchiveReader() {
        if (reader)
            (void)unzClose(reader); // read only
    }
    // Success does not mean there is an archive: callers test `reader`, which stays null for a
    // missing or empty file.
    ResultCode Open(const char* path) {
        OSTX_TRY(file.Init(path));
        bool exists = false;
        OSTX_TRY(file.Exists(&exists));
        if (!exists)
            return kResultOk;
        // This open only serves to get the size. The file is closed before the result of the size
        // query is checked, so a failed query does not leave it open, and the ZIP callbacks then
        // open it for themselves.
        OSTX_TRY(file.Open(VFile::kRead));
        unsigned size = 0;
        const ResultCode sized = file.GetFileSize(&size);
        OSTX_TRY(file.Close());
        OSTX_TRY(sized);
        // An empty file has no ZIP directory and unzOpen2WithError would fail on it, so it counts
        // as no archive.
        if (size == 0)
            return kResultOk;
        side.reset(new (std::nothrow) ZipVFileSide(&file));
        if (!side)
            return kErrPptxNoMemory;
        int err = 0;
        // If the file layer recorded an error, that one is returned, as it tells more than the ZIP
        // library's general code; otherwise the library's code is translated.
        reader = unzOpen2WithError(kZipVFileName, &side->callbacks, &err);
        if (!reader)
            return side->context.lastError ? static_cast<ResultCode>(side->context.lastError)
                                           : TranslateMiniZipErrToCoreErr(err);
        return kResultOk;
    }
};

/// Copies every entry of `source` not named in `names` raw into `writer`, noting its name.
ResultCode CopyEntries(ArchiveReader* source, ZipArchive* writer, const ZipVFileSide& written,
                       std::vector<std::string>* names) {
    if (!source->reader)
        return kResultOk;
    std::string name;
    int zr = unzGoToFirstFile(source->reader);
    while (zr == ZipOk) {
        ZipEntryInfo info{};
        // The first call asks only for the entry's details, to learn the length of its name. The
        // second fetches the name into a buffer one byte longer, for the terminator, which the
        // resize then drops.
        zr = unzGetCurrentFileInfo(source->reader, &info, nullptr, 0, nullptr, 0, nullptr, 0);
        if (zr != ZipOk)
            break;
        name.assign(info.nameLength + 1, '\0');
        zr = unzGetCurrentFileInfo(source->reader, &info, name.data(), uint32_t(name.size()),
                                   nullptr, 0, nullptr, 0);
        if (zr != ZipOk)
            break;
        name.resize(info.nameLength);
        bool seen = false;
        for (const std::string& n : *names)
            seen = seen || n == name;
        // The first entry of a name wins. `names` is shared between calls, so an archive copied
        // earlier takes precedence over a later one.
        if (!seen) {
            // A raw copy moves the compressed bytes as they are, with no inflating and deflating
            // again.
            zr = zipCopyEntryRaw(source->reader, writer);
            // The failure may lie on either side of the copy: the written file's error is used if
            // it has one, else the source's.
            if (zr != ZipOk)
                return ZipVFileResult(zr, written.context.lastError ? written : *source->side);
            try {
                names->push_back(name);
            } catch (const std::bad_alloc&) {
                return kErrPptxNoMemory;
            }
        }
        zr = unzGoToNextFile(source->reader);
    }
    // Running off the end of the list is how the loop normally finishes; any other code left in
    // `zr` is a read failure.
    return zr == ZipEndOfList ? kResultOk : ZipVFileResult(zr, *source->side);
}

/// Adds the whole file as one entry (deflated, level 1), in chunks.
ResultCode AddFileEntry(ZipArchive* writer, VFile* file, const char* name, uint8_t* buffer) {
    // The caller owns `writer` and must abandon it if this fails, because a failed entry is left
    // unfinished. `buffer` must hold kCopyChunk bytes.
    OSTX_TRY(file->Open(VFile::kRead));
    ZipFileInfo info{};
    // The date is in the high half: 0x0021 is year 0 counted from 1980, month 1, day 1. A fixed
    // value keeps the entry independent of the clock.
    info.dosDate = 0x00210000; // 1 January 1980
    // Method 8 is deflate, and the negative window size of -15 asks for a raw deflate stream
    // without a zlib header, as ZIP entries need. The null last argument leaves the entry
    // unencrypted.
    int zr = zipOpenNewFileInZip3(writer, name, &info, nullptr, 0, nullptr, 0, nullptr, 8, 1, 0,
                                  -15, 8, 0, nullptr);
    ResultCode rc = zr == ZipOk ? kResultOk : TranslateMiniZipErrToCoreErr(zr);
    while (rc == kResultOk) {
        unsigned got = 0;
        // The end of the file may be reported together with the last bytes, so it is not treated
        // as a failure, and the loop ends on a read of nothing. A file of 130000 bytes is written
        // as 60000, 60000 and 10000.
        rc = file->Read(kCopyChunk, buffer, &got);
        if (rc == kErrFileEnd)
            rc = kResultOk;
        if (rc != kResultOk || got == 0)
            break;
        zr = zipWriteInFileInZip(writer, buffer, got);
        if (zr != ZipOk)
            rc = TranslateMiniZipErrToCoreErr(zr);
    }
    if (zr == ZipOk && rc == kResultOk) {
        zr = zipCloseFileInZip(writer);
        rc = TranslateMiniZipErrToCoreErr(zr);
    }
    (void)file->Close(); // read only
    return rc;
}

} // namespace xml_powerpoint_file_suspend

// ---- the working files ----

ResultCode DXmlPowerPointFile::CheckTempFile(bool* exists, const char* name,
                                             IPlatformExtender* platform) {
    if (!exists || !name || !platform)
        return kErrBadArgument;
    *exists = false;
    char joined[kPptWorkingNameSize];
    VFile file;
    OSTX_TRY(InitWorkingFile(platform, &file, GenerateTempFileName(joined, m_uniqueId, name)));
    return file.Exists(exists);
}

// Both the saved state and the change log must be there for `exist` to become true. One without
// the other counts as no working files, since neither a resume nor a replay could do without its
// partner.
ResultCode DXmlPowerPointFile::CheckTempFiles(IPlatformExtender* platform, bool* exist) {
    if (!exist)
        return kErrBadArgument;
    *exist = false;
    bool state = false;
    OSTX_TRY(CheckTempFile(&state, kPptSavedStateName, platform));
    if (!state)
        return kResultOk;
    return CheckTempFile(exist, kPptxGenericChangeName, platform);
}

// Reads just the header from disk, without a loaded model, so that UnsuspendFile can choose a
// course before opening anything. m_uniqueId must be set already, because the file name is built
// from it. Each of the three results may be null if not wanted.
ResultCode DXmlPowerPointFile::GetSavedStateDirect(IPlatformExtender* platform,
                                                   uint32_t* editOffset, uint32_t* tempIdCounter,
                                                   uint16_t* saveState) {
    using namespace xml_powerpoint_file_suspend;
    if (!platform)
        return kErrBadArgument;
    char joined[kPptWorkingNameSize];
    VFile file;
    OSTX_TRY(InitWorkingFile(platform, &file,
                             GenerateTempFileName(joined, m_uniqueId, kPptSavedStateName)));
    OSTX_TRY(file.Open(VFile::kRead));
    // The fields lie at these offsets: version 0, save state 4, edit offset 6, edit id 10, next
    // slide id 14, counter 18.
    uint8_t header[kSavedStateHeader] = {};
    unsigned got = 0;
    ResultCode rc = file.Read(sizeof header, header, &got);
    (void)file.Close(); // read only
    if (rc == kErrFileEnd)
        rc = kResultOk;
    OSTX_TRY(rc);
    // Below four bytes there is not even a version to judge the file by, so this is an error
    // rather than a case for defaults.
    if (got < 4)
        return kErrPptSavedStateVersion;
    // Older versions are accepted; only a newer one, whose layout is unknown here, is refused.
    if (get_ule32(header) > kPptSavedStateVersion)
        return kErrPptSavedStateNewer;
    // A file cut short by an interruption reads as zeros past its end.
    if (saveState)
        *saveState = got >= 6 ? get_ule16(header + 4) : 0;
    // Each field is taken only if all its bytes were read. A file of 12 bytes yields the save
    // state and the edit offset, while the counter falls back to 256.
    if (editOffset)
        *editOffset = got >= 10 ? get_ule32(header + 6) : 0;
    if (tempIdCounter)
        *tempIdCounter = got >= 22 ? get_ule32(header + 18) : kDefaultTempIdCounter;
    return kResultOk;
}

// A file that is already gone counts as purged, so a purge broken off half way can be run again.
ResultCode DXmlPowerPointFile::PurgeTempFile(IPlatformExtender* platform, const char* name) {
    if (!platform || !name)
        return kErrBadArgument;
    char joined[kPptWorkingNameSize];
    VFile file;
    OSTX_TRY(InitWorkingFile(platform, &file, GenerateTempFileName(joined, m_uniqueId, name)));
    bool exists = false;
    OSTX_TRY(file.Exists(&exists));
    return exists ? CloseWorkingFile(platform, &file, true) : kResultOk;
}

// Removes the numbered files of this document whose id is at most `counter`, that id included.
ResultCode DXmlPowerPointFile::PurgeTempFilesById(IPlatformExtender* platform, uint32_t counter) {
    using namespace xml_powerpoint_file_suspend;
    if (!platform)
        return kErrBadArgument;
    // The numbered files are found in the folder rather than tried id by id: the counter comes
    // from a file on disk, and a damaged one must not make the purge run for hours.
    char joined[kPptWorkingNameSize];
    VFile probe;
    OSTX_TRY(InitWorkingFile(platform, &probe,
                             GenerateTempFileName(joined, m_uniqueId, kPptSavedStateName)));
    if (!probe.GetPath())
        return kErrBadArgument;
    const std::string folder = ParentFolderOf(probe.GetPath());
    std::vector<std::string> names;
    DIR* dir = opendir(folder.c_str());
    // With no scratch folder there is nothing to purge, which is success.
    if (!dir)
        return errno == ENOENT ? kResultOk : kErrFileNative;
    // The id is followed directly by fixed text, so documents with similar ids stay apart: for id
    // 4 the lead is "4xmltmp", which "42xmltmp7.zuv" does not begin with.
    const std::string lead = std::string(m_uniqueId) + "xmltmp";
    while (const dirent* entry = readdir(dir)) {
        const char* name = entry->d_name;
        if (std::strncmp(name, lead.c_str(), lead.size()) != 0)
            continue;
        const char* digits = name + lead.size();
        const char* end = digits;
        while (*end >= '0' && *end <= '9')
            ++end;
        // At least one digit and one of the two known endings are required. At most ten digits are
        // enough for any 32-bit id and cannot overflow the 64-bit conversion below.
        if (end == digits || end - digits > 10 ||
            (std::strcmp(end, ".zuv") != 0 && std::strcmp(end, ".chg") != 0))
            continue;
        if (std::strtoull(digits, nullptr, 10) > counter)
            continue; // a later document's, or the recovered one's
        // The name is kept without the document id, because PurgeTempFile puts it in front again:
        // "42xmltmp17.zuv" is stored as "xmltmp17.zuv". Names are gathered first so that nothing
        // is deleted while the folder is being read.
        try {
            names.emplace_back(name + std::strlen(m_uniqueId));
        } catch (const std::bad_alloc&) {
            closedir(dir);
            return kErrPptxNoMemory;
        }
    }
    closedir(dir);
    ResultCode first = kResultOk;
    for (const std::string& name : names) {
        const ResultCode rc = PurgeTempFile(platform, name.c_str());
        if (first == kResultOk)
            first = rc;
    }
    return first;
}

ResultCode DXmlPowerPointFile::PurgeTempFiles(IPlatformExtender* platform, uint32_t counter) {
    // Every file goes that can: one that fails does not keep the others.
    ResultCode first = kResultOk;
    for (const char* name : xml_powerpoint_file_suspend::kDocumentFiles) {
        const ResultCode rc = PurgeTempFile(platform, name);
        if (first == kResultOk)
            first = rc;
    }
    const ResultCode rc = PurgeTempFilesById(platform, counter);
    return first != kResultOk ? first : rc;
}

// `counter` must be the value read before the recovery. The numbered files up to it served the
// interrupted session.
ResultCode DXmlPowerPointFile::PurgeRecoveryFiles(IPlatformExtender* platform, uint32_t counter) {
    ResultCode first = kResultOk;
    for (const char* name : xml_powerpoint_file_suspend::kRecoveryFiles) {
        const ResultCode rc = PurgeTempFile(platform, name);
        if (first == kResultOk)
            first = rc;
    }
    // Ids above the old counter belong to the recovered document.
    const ResultCode rc = PurgeTempFilesById(platform, counter);
    return first != kResultOk ? first : rc;
}

// Gathers the recoverable change files into one archive and leaves `changeArchive` initialised to
// its path for the caller. If ids 5, 6 and 7 are recoverable, with 5 in the earlier change archive
// and 6 in the ordinary one, only 7 is compressed from its loose file.
ResultCode DXmlPowerPointFile::ArchiveChangeFiles(VFile* changeArchive) {
    using namespace xml_powerpoint_file_suspend;
    if (!changeArchive || !m_platform || !m_state)
        return kErrBadArgument;
    std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[kCopyChunk]);
    if (!buffer)
        return kErrPptxNoMemory;
    char joined[kPptWorkingNameSize];
    VFile archive;
    OSTX_TRY(InitWorkingFile(m_platform, &archive,
                             GenerateTempFileName(joined, m_uniqueId, kXmlArchiveName)));
    OSTX_TRY(InitWorkingFile(m_platform, changeArchive,
                             GenerateTempFileName(joined, m_uniqueId, kXmlChangeArchiveName)));

    // The change files not already archived, each of which must be there.
    uint32_t count = 0;
    OSTX_TRY(m_state->GetRecoverableFileCount(&count));
    std::vector<uint32_t> ids;
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t id = 0;
        OSTX_TRY(m_state->GetRecoverableIDatIndex(i, &id));
        try {
            ids.push_back(id);
        } catch (const std::bad_alloc&) {
            return kErrPptxNoMemory;
        }
    }

    // A new change archive beside the old one (an earlier attempt's, whose sources may be gone
    // already): its entries, then "archive.zuv"'s, then the loose change files. It is whole and
    // on disk before any of its sources is removed.
    std::vector<std::string> names;
    std::vector<uint32_t> loose;
    {
        // The readers live only inside this block, so both are closed before the archive they read
        // is destroyed below.
        ArchiveReader previous;
        ArchiveReader archived;
        OSTX_TRY(previous.Open(changeArchive->GetPath()));
        OSTX_TRY(archived.Open(archive.GetPath()));
        SafeSave save;
        OSTX_TRY(save.Begin(changeArchive->GetPath(), SafeSave::kEmpty));
        VFile* out = save.File();
        OSTX_TRY(out->Close()); // the ZIP writer opens it again
        ZipVFileSide outSide(out);
        ZipArchive* writer = zipOpen2(kZipVFileName, ZipAppendCreate, nullptr, &outSide.callbacks);
        if (!writer)
            return kErrPptxNoMemory;
        ResultCode rc = CopyEntries(&previous, writer, outSide, &names);
        // The earlier change archive was copied first, so its entry stands where both archives
        // hold the same name.
        if (rc == kResultOk)
            rc = CopyEntries(&archived, writer, outSide, &names);
        for (size_t i = 0; i < ids.size() && rc == kResultOk; ++i) {
            char name[32];
            GenerateXmlChangeFileName(name, ids[i]);
            bool present = false;
            for (const std::string& n : names)
                present = present || n == name;
            if (present)
                continue;
            VFile file;
            rc = InitWorkingFile(m_platform, &file, GenerateTempFileName(joined, m_uniqueId, name));
            bool exists = false;
            if (rc == kResultOk)
                rc = file.Exists(&exists);
            if (rc == kResultOk && !exists)
                rc = kErrChangeFileMissing;
            if (rc == kResultOk)
                rc = AddFileEntry(writer, &file, name, buffer.get());
            if (rc == kResultOk) {
                try {
                    names.push_back(name);
                    loose.push_back(ids[i]);
                } catch (const std::bad_alloc&) {
                    rc = kErrPptxNoMemory;
                }
            }
        }
        // The general ZIP input/output code is exchanged for the error the output file itself
        // recorded.
        if (rc == kErrZipIo)
            rc = ZipVFileResult(ZipErrIo, outSide);
        // The save has not been committed, so the previous change archive and all the sources are
        // still as they were.
        if (rc != kResultOk) {
            zipAbandon(writer);
            return rc;
        }
        int zr = zipWriteDirectory(writer, nullptr);
        if (zr != ZipOk) {
            zipAbandon(writer);
            return ZipVFileResult(zr, outSide);
        }
        zr = zipCloseWritten(writer);
        if (zr != ZipOk)
            return ZipVFileResult(zr, outSide);
        // The ZIP writer has closed the file by now, so it is opened again for the commit.
        OSTX_TRY(out->Open(VFile::kReadWrite));
        OSTX_TRY(save.Commit());
    }
    // Now the sources may go.
    bool exists = false;
    OSTX_TRY(archive.Exists(&exists));
    if (exists)
        OSTX_TRY(archive.Destroy());
    for (uint32_t id : loose) {
        char name[32];
        OSTX_TRY(PurgeTempFile(m_platform, GenerateXmlChangeFileName(name, id)));
    }
    // The list is cleared last. If a removal above fails, the ids stay listed, and a further call
    // finds their changes in the committed archive instead of missing the loose files.
    return m_state->ClearRecoverableFileCount();
}

// ---- suspend ----

ResultCode DXmlPowerPointFile::SuspendFile(DPresViewState* viewState) {
    if (!m_state || !m_change || !m_tempFiles)
        return kErrPptxNullFile;
    // Flush comes before the caches are cleared, while the model still holds what has to be
    // written.
    ResultCode rc = Flush();
    if (rc == kResultOk)
        rc = m_state->SetState(kPptStateSuspending);
    // The state is "suspending" until everything is stored. If the work is cut short here,
    // UnsuspendFile does not find kPptStateSuspended and so does not take up half-written working
    // files as a finished suspend.
    if (rc == kResultOk) {
        // What the model holds goes back to the manager, which archives every copy.
        ClearSlideCaches();
        ClearThemeCache();
        ReleaseTempFiles(&m_presStream, &m_presRelsStream);
        ReleaseTempFiles(&m_viewPropsStream, &m_viewPropsRelsStream);
        ReleaseTempFiles(&m_contentTypesStream, nullptr);
        ReleaseTempFiles(&m_notesMasterStream, &m_notesMasterRelsStream);
        ReleaseTempFiles(&m_newThemeStream, nullptr);
        rc = m_tempFiles->Suspend();
    }
    if (rc == kResultOk)
        rc = m_tempFiles->Close(true, false);
    if (rc == kResultOk && viewState)
        rc = m_state->WriteViewState(*viewState);
    if (rc != kResultOk) {
        m_uniqueId[0] = 0;
        m_checksum = 0;
        return rc;
    }
    (void)m_state->SetState(kPptStateSuspended);
    // Working-file names are built from this id, so it is cleared only after the last step that
    // stores the document.
    m_uniqueId[0] = 0;
    m_checksum = 0;
    if (m_reader)
        OSTX_TRY(CloseActiveFileStorage());
    OSTX_TRY(m_change->UnInit(false));
    return m_state->UnInit(false);
}

ResultCode DXmlPowerPointFile::KeepEdits() {
    // Unlike SuspendFile, this releases no streams and keeps m_uniqueId.
    if (!m_state || !m_change || !m_tempFiles)
        return kErrPptxNullFile;
    // The run in progress ends and its change files are written, as a typed word ends it. The
    // parts stay as they are: a recovery replays the changes onto the package's own.
    return BreakChangesRun();
}

// ---- unsuspend ----

ResultCode DXmlPowerPointFile::UnsuspendFromWorkingFiles(VFile* file, IPlatformExtender* platform) {
    // Differs from RecoverFile only in the open mode: here the working files are taken up as they
    // stand, there the package is opened and the changes are replayed on it.
    return OpenFileInternal(file, platform, kXmlOpenUnsuspend);
}

ResultCode DXmlPowerPointFile::RecoverFile(VFile* file, IPlatformExtender* platform) {
    return OpenFileInternal(file, platform, kXmlOpenRecover);
}

ResultCode DXmlPowerPointFile::ReplayInterruptedEdits() {
    if (!m_change || !m_state || !m_tempFiles)
        return kErrPptxNullFile;
    uint32_t offset = 0;
    OSTX_TRY(m_change->GetRecoveryChangeOffset(&offset));
    // Without a recovery offset there is nothing to redo, but FinishRecovery is still called
    // below.
    if (offset != DXmlGenericChange::kNoRecoveryOffset) {
        // Every finished run comes back; a run the interruption cut short does not.
        do {
            if (!m_change->CheckRedo())
                break;
            // The offset is compared after each redo, and an equal one still goes on. With a
            // recovery offset of 300 and edit offsets of 120, 300 and 450 after successive redos,
            // three runs are redone. The loop also ends when nothing is left to redo.
            OSTX_TRY(Redo());
        } while (m_state->GetEditOffset() <= offset);
        OSTX_TRY(TruncateChanges());
    }
    m_tempFiles->FinishRecovery();
    return kResultOk;
}

// The purge needs m_uniqueId to find the files, so the id is cleared only afterwards. If the purge
// fails, the package is not opened.
ResultCode DXmlPowerPointFile::PurgeAndReopen(VFile* file, IPlatformExtender* platform,
                                              uint32_t counter) {
    OSTX_TRY(PurgeTempFiles(platform, counter));
    m_uniqueId[0] = 0;
    m_checksum = 0;
    return OpenFile(file, platform, nullptr, nullptr);
}

// Decides in this order: a changed package, a finished suspend, missing working files, no edits,
// then interrupted edits. `declined` set to true means that no document was opened, and this can
// come with kResultOk when the user chose so. `viewState`, `editsLost` and `recovered` may be
// null.
ResultCode DXmlPowerPointFile::UnsuspendFile(VFile* file, VString* /*password*/,
                                             IPlatformExtender* platform,
                                             DataRecoveryPrefType preference,
                                             const FileSignature* signature,
                                             DPresViewState* viewState, bool* declined,
                                             bool* editsLost, bool* recovered, bool* viewRestored) {
    using namespace xml_powerpoint_file_suspend;
    if (!file || !platform || !signature || !declined || !viewRestored)
        return kErrBadArgument;
    DResourceManager* resources = platform->GetResourceManager();
    m_platform = platform;
    // The id must be in place before the working files are looked for, as their names begin with
    // it.
    std::snprintf(m_uniqueId, sizeof m_uniqueId, "%u", signature->uniqueId);
    m_checksum = signature->checksum;
    *declined = false;
    *viewRestored = false;
    if (editsLost)
        *editsLost = false;
    if (recovered)
        *recovered = false;

    // The checksum is taken from the package as it is now and compared with the one in the
    // signature.
    uint32_t current = 0;
    OSTX_TRY(GenerateChecksum(file, &current));
    bool exist = false;
    OSTX_TRY(CheckTempFiles(platform, &exist));
    uint32_t editOffset = 0;
    uint32_t counter = kDefaultTempIdCounter;
    uint16_t state = kPptStateNone;
    if (exist)
        OSTX_TRY(GetSavedStateDirect(platform, &editOffset, &counter, &state));

    // The working files belong to other content than the package now has, so none of the branches
    // below resumes or replays them.
    if (current != signature->checksum) {
        if (preference == kPptRecoveryAbandon)
            return PurgeAndReopen(file, platform, counter);
        if (preference == kPptRecoveryAsk && resources) {
            // Only the first button discards the working files and opens the package. Any other
            // button, or a message that could not be shown, declines and leaves the files on disk.
            ButtonID button = 0;
            const ResultCode shown = resources->DisplayMessage(kPptMsgFileChanged, &button);
            if (shown == kResultOk && button == kPptButtonFirst)
                return PurgeAndReopen(file, platform, counter);
            *declined = true;
            return shown;
        }
        *declined = true;
        if (preference == kPptRecoveryReport)
            return kErrFileChanged;
        if (preference == kPptRecoveryRecover)
            return resources ? kErrFileChangedRecover : kErrNoResourceManager;
        return kErrNoResourceManager;
    }
    // Only a suspend that ran to its end is resumed directly; every other state goes on to the
    // questions about edits.
    if (exist && state == kPptStateSuspended) {
        OSTX_TRY(UnsuspendFromWorkingFiles(file, platform));
        // The state read from disk is checked against the model, not the caller's.
        if (viewState && uint32_t(std::strtoul(m_uniqueId, nullptr, 10)) == signature->uniqueId &&
            m_state->ReadViewState(viewState) == kResultOk &&
            viewState->VerifyViewState(this) == kResultOk)
            *viewRestored = true;
        // Failing to restore the view does not fail the unsuspend: the document is open and
        // `viewRestored` simply stays false.
        return kResultOk;
    }
    // The package is unchanged but cannot be resumed or replayed, so it is opened afresh. Loss of
    // edits is reported unless the caller had chosen to abandon them anyway.
    if (!exist) {
        if (editsLost && preference != kPptRecoveryAbandon)
            *editsLost = true;
        if (preference == kPptRecoveryAsk && resources)
            OSTX_TRY(resources->DisplayMessage(kPptMsgEditsLost, nullptr));
        return PurgeAndReopen(file, platform, counter);
    }
    if (editOffset == 0)
        return PurgeAndReopen(file, platform, counter); // nothing was edited
    // One variable carries either the caller's preference or the button pressed, and both are
    // compared with the same constants below. The message's button ids must therefore agree with
    // the preference values.
    uint32_t choice = static_cast<uint32_t>(preference);
    if (preference == kPptRecoveryAsk) {
        ButtonID button = 0;
        const ResultCode shown =
            resources ? resources->DisplayMessage(kPptMsgRecoverEdits, &button) : kResultOk;
        if (shown != kResultOk) {
            *declined = true;
            return shown;
        }
        choice = button;
    }
    if (choice == kPptRecoveryRecover) {
        // The old files are purged only after the recovery has succeeded, so a failed one leaves
        // them for another attempt.
        OSTX_TRY(RecoverFile(file, platform));
        OSTX_TRY(PurgeRecoveryFiles(platform, counter));
        if (recovered)
            *recovered = true;
        return kResultOk;
    }
    if (choice == kPptRecoveryAbandon)
        return PurgeAndReopen(file, platform, counter);
    *declined = true;
    // Neither recovered nor abandoned: the working files stay, and only a caller that asked for a
    // report gets an error.
    return preference == kPptRecoveryReport ? kErrEditsInterrupted : kResultOk;
}

} // namespace Brommel_Ostrane_Stagewell
