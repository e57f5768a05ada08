// Suspend, resume, recovery and purge of a package document. A suspended document lives on in
// its working files (the main part's store, the part files, the table stream), its change files
// and its saved state; a resume takes them over, replays the recorded edits onto a fresh
// unpacking after a run that ended without a suspend, or starts afresh, by the package's
// checksum, the saved state and the caller's preference.
#include <dirent.h>

#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "core/stream-file.h"
#include "core/vfile.h"
#include "wordproc/model/resume-codes.h"
#include "wordproc/ooxml/xml-token-helpers-imp.h"
#include "wordproc/ooxml/xml-word-model.h"
#include "wordproc/store/data-change.h"
#include "wordproc/store/data-messenger.h"
#include "wordproc/store/generic-change.h"
#include "wordproc/store/platform-extender.h"
#include "wordproc/store/pz-file.h"
#include "wordproc/store/stream.h"
#include "wordproc/store/word-state.h"
#include "wordproc/store/working-file.h"

namespace {

/// Whether `name` is a file of the document whose working-file prefix is `prefix`: the prefix
/// and then a fixed name, every one of which starts with a letter (so "12..." is not "1"'s).
bool IsDocumentFile(const char* name, const char* prefix) {
    const size_t length = std::strlen(prefix);
    if (length == 0 || std::strncmp(name, prefix, length) != 0)
        return false;
    const char next = name[length];
    return next != '\0' && (next < '0' || next > '9');
}

/// The folder that holds the working file `name` (through the binding), with its slash.
ResultCode WorkingFolder(IPlatformExtender* extender, const char* name, std::string* folder) {
    VFile probe;
    OSTX_TRY(extender->InitWorkingFile(&probe, name));
    const char* path = probe.GetPath();
    if (!path)
        return kErrNotInitialised;
    const char* slash = std::strrchr(path, '/');
    folder->assign(path, slash ? size_t(slash - path) + 1 : 0);
    return kResultOk;
}

} // namespace

// ---- Choosing the working files at a resume ----

ResultCode DXmlWordModel::OpenFreshWorkingFiles(unsigned* changeCount, bool* fresh) {
    *fresh = true;
    m_checksum = m_fileChecksum;
    if (m_encryption) {
        // Made before a plain part reaches the folder, so that whatever is left of the document
        // there is known to hold decrypted content.
        VFile mark;
        OSTX_TRY(CreateWorkingFile(m_extender, &mark, XmlWorkingFile::kEncryptedMark, m_prefix));
    }
    OSTX_TRY(DecompressFiles(m_archive));
    OSTX_TRY(CreateTableStream());
    *changeCount = 0;
    return kResultOk;
}

ResultCode DXmlWordModel::OpenResumedWorkingFiles(unsigned* changeCount, uint32_t* openFlags,
                                                  bool* fresh) {
    uint16_t state = 0;
    uint32_t count = 0;
    OSTX_TRY(GetSavedStateDirect(&state, &count, m_extender));
    // The signature's checksum against the package as this open found it: a package replaced
    // meanwhile (a sync, a copy) must not be resumed with the old parts as if nothing happened.
    const bool same = m_checksum == m_fileChecksum;
    const bool resuming = state == DWordState::kStateResuming;
    const bool restore = (*openFlags & OpenFlags::kRestoreEdits) != 0;
    const bool abandon = (*openFlags & OpenFlags::kAbandonEdits) != 0;
    // Decrypted content never goes into a recovery copy.
    const bool mayKeep = !m_encryption;
    enum { kReuse, kRecover, kAfresh, kAfreshKeep } action = kAfresh;
    if (same) {
        if (resuming)
            action = kReuse;
        else if (count == 0)
            action = kAfresh;
        else if (restore)
            action = kRecover;
        else if (abandon)
            action = state == DWordState::kStateRecovering && mayKeep ? kAfreshKeep : kAfresh;
        else
            return kErrUnsavedEditsFound;
    } else if (count != 0 && resuming) {
        if (restore) {
            // The caller chose to keep the edits over the changed package: the base saves them
            // into it once the open is done.
            *openFlags |= OpenFlags::kResumedChangedFile;
            action = kReuse;
        } else if (!abandon) {
            return kErrUnsavedEditsFileChanged;
        }
    }
    switch (action) {
    case kReuse:
        OSTX_TRY(UnsuspendStreams());
        *changeCount = count;
        *fresh = false;
        return kResultOk;
    case kRecover:
        if (state != DWordState::kStateRecovering)
            OSTX_TRY(SetSavedStateDirect(DWordState::kStateRecovering, m_extender));
        *changeCount = count;
        *fresh = false;
        return RecoverFromDataError(openFlags);
    case kAfresh:
    case kAfreshKeep:
        break;
    }
    OSTX_TRY(PurgeTempFiles(action == kAfreshKeep));
    return OpenFreshWorkingFiles(changeCount, fresh);
}

// ---- Taking the files over ----

ResultCode DXmlWordModel::UnsuspendStreams() {
    m_mainStore = new (std::nothrow) DPZFile();
    if (!m_mainStore)
        return kErrModelNoMemory;
    const struct {
        VFile* file;
        const char* name;
    } store[] = {{&m_mainArchive, XmlWorkingFile::kMainArchive},
                 {&m_mainTempA, XmlWorkingFile::kMainTempA},
                 {&m_mainTempB, XmlWorkingFile::kMainTempB}};
    for (const auto& s : store) {
        char name[kWorkingFileNameSize];
        OSTX_TRY(GenerateTempFileName(name, s.name));
        OSTX_TRY(m_extender->InitWorkingFile(s.file, name));
    }
    OSTX_TRY(m_mainStore->Open(&m_mainArchive, kMainPartSize, &m_mainTempA, &m_mainTempB));

    for (unsigned i = 0; i < kPartStreamCount; ++i) {
        char name[kWorkingFileNameSize];
        OSTX_TRY(GenerateTempFileName(name, kPartFileNames[i]));
        OSTX_TRY(m_extender->InitWorkingFile(&m_partFiles[i], name));
        bool exists = false;
        OSTX_TRY(m_partFiles[i].Exists(&exists));
        if (!exists)
            continue; // a part the package never had stays absent
        auto* stream = new (std::nothrow) VFileStream();
        if (!stream)
            return kErrModelNoMemory;
        m_partStreams[i] = stream;
        OSTX_TRY(stream->InitWritable(&m_partFiles[i], true));
    }

    m_tableStream = new (std::nothrow) DStream();
    if (!m_tableStream)
        return kErrModelNoMemory;
    OSTX_TRY(OpenWorkingFile(m_extender, m_tableStream->GetFile(), XmlWorkingFile::kTableStream,
                             m_prefix, false));
    bool open = false;
    OSTX_TRY(m_tableStream->GetFile()->IsOpen(&open));
    if (!open)
        return kErrFileCannotOpen; // the index tables cannot be rebuilt without a parse

    // The parts' names as the suspended run had them, those it added included: its relationships.
    VFileStream* rels = m_partStreams[kMainRelationships];
    const char* mainPart = m_partNames.names[SupportingPartNames::kMainDocument];
    if (!rels || !mainPart)
        return kResultOk;
    char* made = nullptr;
    OSTX_TRY(GetRelationshipPartName(mainPart, &made));
    HeapText relsName(made);
    OSTX_TRY(GetRelationshipPartBasePath(relsName.get(), &made));
    HeapText base(made);
    OSTX_TRY(rels->Seek(0, IZuvStream::kFromStart));
    OSTX_TRY(GetSupportingPartNames(rels, base.get(), &m_partNames));
    return rels->Seek(0, IZuvStream::kFromStart);
}

ResultCode DXmlWordModel::AreRequiredTempFilesPresent(bool* present) {
    return WorkingFilesPresent(
        {XmlWorkingFile::kMainArchive, kSavedStateFileName, kGenericChangeFileName}, present);
}

ResultCode DXmlWordModel::FlushForSuspend(bool durable) {
    // The objects are flushed: what is left is what the files still buffer. Releasing a stream
    // cannot report a failed last write, so each is written out here, where a failure stops the
    // suspend before its state is recorded.
    if (m_messenger)
        OSTX_TRY(m_messenger->SendFlushChangeFileNotification());
    for (VFileStream* stream : m_partStreams)
        if (stream)
            OSTX_TRY(durable ? stream->Sync() : stream->Flush());
    if (m_tableStream) {
        VFile* file = m_tableStream->GetFile();
        bool open = false;
        OSTX_TRY(file->IsOpen(&open));
        if (open)
            OSTX_TRY(durable ? file->Sync() : file->FlushBuffer());
    }
    if (m_wordState)
        OSTX_TRY(m_wordState->Flush());
    return kResultOk;
}

// ---- Recovery ----

ResultCode DXmlWordModel::RecoverFromDataError(uint32_t* openFlags) {
    if (!openFlags)
        return kErrBadArgument;
    // The parts come from the package again; the change files stay and are replayed onto them.
    OSTX_TRY(DecompressFiles(m_archive));
    OSTX_TRY(CreateTableStream());
    OSTX_TRY(PrepareObjectsOnOpen(0, false));
    m_dataChange->InitDataChanges();
    DWordState* state = m_wordState;
    if (!state || !m_genericChange)
        return kErrNotInitialised;
    const int recorded = int(state->GetLastChangeNumber()) - int(state->GetCurrentChangeNumber());
    int valid = 0;
    OSTX_TRY(m_genericChange->GetTotalNumberOfValidChangesOnRecovery(recorded, &valid));
    state->SetLastChangeNumber(unsigned(valid));
    for (int i = 0; i < valid; ++i)
        OSTX_TRY(Redo());
    // Records past the valid ones belong to no whole change: they go, so that the next edit
    // follows the last replayed one.
    OSTX_TRY(TruncateChangeFiles());
    *openFlags |= OpenFlags::kRestored;
    return kResultOk;
}

// ---- Purge ----

ResultCode DXmlWordModel::PurgeTempFiles(bool keepData) {
    if (!m_extender)
        return kErrNotInitialised;
    char probe[kWorkingFileNameSize];
    OSTX_TRY(GenerateTempFileName(probe, kSavedStateFileName));
    std::string folder;
    OSTX_TRY(WorkingFolder(m_extender, probe, &folder));

    // Every file of the document, not a list of names: the base's files (selection changes,
    // the saved state), the tables' change files, a decrypted package and its scratch copies
    // all carry the prefix.
    std::vector<std::string> names;
    if (DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str())) {
        while (const dirent* entry = ::readdir(dir))
            if (IsDocumentFile(entry->d_name, m_prefix))
                names.emplace_back(entry->d_name);
        ::closedir(dir);
    } else {
        return kErrFileNative;
    }

    bool encrypted = m_encryption != nullptr;
    const std::string mark = std::string(m_prefix) + XmlWorkingFile::kEncryptedMark;
    for (const std::string& name : names)
        encrypted = encrypted || name == mark;
    // Decrypted content never goes into a recovery copy; a copy that cannot be made ends the
    // keeping, never the purge.
    VFile leak;
    if (keepData && (encrypted || OpenLeakFile(&leak) != kResultOk))
        keepData = false;
    const char* live = m_encryption ? m_decryptedFile.GetPath() : nullptr;
    ResultCode rc = kResultOk;
    for (const std::string& name : names) {
        VFile file;
        rc = m_extender->InitWorkingFile(&file, name.c_str());
        if (rc != kResultOk)
            break;
        // The plain package this open decrypted is the open document's file, not a leftover.
        if (live && file.GetPath() && std::strcmp(file.GetPath(), live) == 0)
            continue;
        if (keepData && AppendToLeakFile(&leak, &file, name.c_str()) != kResultOk)
            keepData = false;
        rc = CloseWorkingFile(m_extender, &file, true);
        if (rc != kResultOk)
            break;
    }
    bool leakOpen = false;
    if (leak.IsOpen(&leakOpen) == kResultOk && leakOpen) {
        const ResultCode closed = leak.Close();
        if (rc == kResultOk)
            rc = closed;
    }
    return rc;
}
