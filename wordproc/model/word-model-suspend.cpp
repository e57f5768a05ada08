// Suspend and resume: a suspended document lives on in its working files, change files and
// saved state; resuming reuses them, restores the recorded edits onto the file as last saved,
// or starts afresh, by the file's checksum, the saved state and the caller's preference.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "core/byte-order.h"
#include "core/cfb.h"
#include "core/vfile.h"
#include "wordproc/model/file-signature.h"
#include "wordproc/model/resume-codes.h"
#include "wordproc/model/word-model.h"
#include "wordproc/store/data-change.h"
#include "wordproc/store/data-messenger.h"
#include "wordproc/store/generic-change.h"
#include "wordproc/store/platform-extender.h"
#include "wordproc/store/stream.h"
#include "wordproc/store/word-state.h"
#include "wordproc/store/working-file.h"

namespace {

constexpr unsigned kSuspendStateOffset = 4;
constexpr unsigned kSuspendCountOffset = 6;
/// The block in which a restore copies appended text aside.
constexpr unsigned kRecoveryCopyBlock = 60000;

/// The saved-state file of `prefix`, opened read/write, its version checked.
ResultCode OpenSavedState(IPlatformExtender* extender, const char* prefix, VFile* file) {
    if (!extender)
        return kErrBadArgument;
    OSTX_TRY(OpenWorkingFile(extender, file, kSavedStateFileName, prefix, false));
    bool open = false;
    OSTX_TRY(file->IsOpen(&open));
    if (!open)
        return kErrFileCannotOpen;
    uint8_t version[4];
    ResultCode rc = file->Seek(0u);
    if (rc == kResultOk)
        rc = file->Read(sizeof version, version);
    if (rc == kResultOk && get_ule32(version) >= 2)
        rc = kErrSavedStateVersion;
    if (rc != kResultOk)
        (void)file->Close(); // the read's failure is the one to report
    return rc;
}

} // namespace

void DWordModelBase::SetUniqueId(uint32_t id) {
    m_uniqueId = id;
    if (id == 0)
        m_prefix[0] = '\0';
    else
        std::snprintf(m_prefix, sizeof m_prefix, "%u", id);
}

void DWordModelBase::ClearIdentity() {
    SetUniqueId(0);
    m_checksum = 0;
    m_resume = false;
}

ResultCode DWordModelBase::GetSavedStateDirect(uint16_t* state, uint32_t* changeCount,
                                               IPlatformExtender* extender) {
    if (!state)
        return kErrBadArgument;
    VFile file;
    OSTX_TRY(OpenSavedState(extender, m_prefix, &file));
    uint8_t bytes[6];
    const unsigned count = changeCount ? 6 : 2;
    ResultCode rc = file.Seek(kSuspendStateOffset);
    if (rc == kResultOk)
        rc = file.Read(count, bytes);
    if (rc == kResultOk) {
        *state = get_ule16(bytes);
        if (changeCount)
            *changeCount = get_ule32(bytes + kSuspendCountOffset - kSuspendStateOffset);
    }
    const ResultCode closed = file.Close();
    return rc != kResultOk ? rc : closed;
}

ResultCode DWordModelBase::SetSavedStateDirect(uint16_t state, IPlatformExtender* extender) {
    VFile file;
    OSTX_TRY(OpenSavedState(extender, m_prefix, &file));
    ResultCode rc = file.Seek(kSuspendStateOffset);
    if (rc == kResultOk)
        rc = file.WriteUInt16(state);
    // The state is what a later run decides by: it must be on disk, not in a buffer.
    if (rc == kResultOk)
        rc = file.FlushBuffer();
    const ResultCode closed = file.Close();
    return rc != kResultOk ? rc : closed;
}

ResultCode DWordModelBase::AreRequiredTempFilesPresent(bool* present) {
    if (present)
        *present = false;
    return kResultOk;
}

ResultCode DWordModelBase::PurgeTempFiles(bool /*keepData*/) {
    return kErrNotImplemented;
}

ResultCode DWordModelBase::FlushForSuspend(bool /*durable*/) {
    return kResultOk;
}

ResultCode DWordModelBase::KeepEdits() {
    DWordState* state = GetWordStatePointer();
    if (!m_open || !state || m_uniqueId == 0)
        return kErrNotInitialised;
    const auto counters = [state] {
        return uint64_t{state->GetCurrentChangeNumber()} << 32 | state->GetLastChangeNumber();
    };
    if (!IsLinkedChangeOpen() && counters() == m_keptCounters)
        return kResultOk;
    // A recovery replays whole runs only: the typing run ends here, so that what was typed so
    // far counts. The next character starts a run of its own.
    OSTX_TRY(ConditionallyEndLinkedChange());
    OSTX_TRY(FlushObjects());
    // Only a process that dies is recovered from here; a suspension makes its files durable.
    OSTX_TRY(FlushForSuspend(false));
    m_keptCounters = counters();
    return kResultOk;
}

ResultCode DWordModelBase::SuspendFile(IViewSuspender* view) {
    DWordState* state = GetWordStatePointer();
    if (!m_open || !state || m_uniqueId == 0)
        return kErrNotInitialised;
    // Typing keeps its change open for the next character: the suspend ends it, so that the
    // saved state counts it and undo after the resume reaches it.
    ResultCode rc = ConditionallyEndLinkedChange();
    if (rc == kResultOk)
        rc = state->SetState(DWordState::kStateSuspending);
    if (rc == kResultOk)
        rc = FlushObjects();
    if (rc == kResultOk)
        rc = FlushForSuspend(true);
    if (rc == kResultOk && view)
        rc = state->WriteViewState(view);
    if (rc == kResultOk)
        rc = UnloadFileObjects(false);
    if (rc == kResultOk) {
        // A working file that did not close may not hold what was written to it: the state
        // stays "suspending", so that a resume treats the files as those of an interrupted run.
        rc = CloseWorkingFiles(false);
    }
    if (rc == kResultOk)
        rc = SetSavedStateDirect(DWordState::kStateSuspended, m_extender);
    m_resume = false;
    SetUniqueId(0);
    return rc;
}

ResultCode DWordModelBase::UnsuspendFile(VFile* file, IPlatformExtender* extender,
                                         pgw_file_signature* signature, IViewSuspender* view,
                                         pgw_data_recovery_preference preference, VString* password,
                                         bool* workingFilesMissing, bool* changesReplayed) {
    if (changesReplayed)
        *changesReplayed = false;
    if (workingFilesMissing)
        *workingFilesMissing = false;
    if (m_open)
        return kErrModelAlreadyOpen;
    if (!file || !extender || !signature)
        return kErrBadArgument;
    uint32_t openFlags = OpenFlags::kResume;
    if (preference == 1)
        openFlags |= OpenFlags::kRestoreEdits;
    else if (preference == 2)
        openFlags |= OpenFlags::kAbandonEdits;
    m_extender = extender;
    SetUniqueId(signature->uniqueID);
    m_checksum = signature->checksum;
    m_resume = true;

    bool present = false;
    ResultCode rc = signature->uniqueID == 0 ? kResultOk : AreRequiredTempFilesPresent(&present);
    uint16_t found = 0;
    bool haveState = false;
    char prefix[sizeof m_prefix];
    std::memcpy(prefix, m_prefix, sizeof prefix);
    if (rc == kResultOk && !present) {
        ClearIdentity();
        if (workingFilesMissing)
            *workingFilesMissing = true;
    } else if (rc == kResultOk) {
        rc = GetSavedStateDirect(&found, nullptr, extender);
        haveState = rc == kResultOk;
        if (rc == kResultOk && found == DWordState::kStateSuspended)
            rc = SetSavedStateDirect(DWordState::kStateResuming, extender);
        else if (rc == kResultOk && found == DWordState::kStateResuming)
            rc = SetSavedStateDirect(DWordState::kStateOpen, extender); // never finished
    }
    if (rc == kResultOk)
        rc = OpenFile(file, extender, password, nullptr, nullptr, &openFlags);
    if (rc != kResultOk) {
        // The same resume can be repeated with a preference: the state goes back as it was
        // (the failed open forgot the identifier; the prefix was kept for this).
        const bool putBack =
            haveState && (rc == kErrUnsavedEditsFound || rc == kErrUnsavedEditsFileChanged ||
                          (rc == kErrModelPasswordNeeded && found == DWordState::kStateSuspended));
        if (putBack) {
            std::memcpy(m_prefix, prefix, sizeof prefix);
            (void)SetSavedStateDirect(found, extender); // the open's failure is the one to report
            m_prefix[0] = '\0';
        }
        return rc;
    }
    if (openFlags & OpenFlags::kResumedChangedFile)
        OSTX_TRY(SaveFile()); // the resumed edits go into the file that changed meanwhile
    if (view && m_uniqueId == signature->uniqueID && preference == 0)
        OSTX_TRY(GetWordStatePointer()->ReadViewState(view));
    if (changesReplayed)
        *changesReplayed = (openFlags & OpenFlags::kRestored) != 0;
    return kResultOk;
}

ResultCode DWordModelBase::CloseSuspendedFile(IPlatformExtender* extender,
                                              pgw_file_signature* signature, bool keepData) {
    if (!extender || !signature)
        return kErrBadArgument;
    if (m_open)
        return kErrModelAlreadyOpen;
    SetUniqueId(signature->uniqueID);
    m_extender = extender;
    // A failed purge keeps the identifier, so that it can be tried again.
    OSTX_TRY(PurgeTempFiles(keepData));
    ClearIdentity();
    return kResultOk;
}

// ---- The binary model's part ----

ResultCode DWordModel::AreRequiredTempFilesPresent(bool* present) {
    return WorkingFilesPresent({kWordDocumentFileName, kSavedStateFileName, kGenericChangeFileName,
                                kPieceTableChangeFileName},
                               present);
}

ResultCode DWordModel::FlushForSuspend(bool /*durable*/) {
    // The objects are flushed already: what is left is the buffers of the working files, whose
    // writes reach the system as they are made.
    if (m_messenger)
        OSTX_TRY(m_messenger->SendFlushChangeFileNotification());
    for (DStream* s : {m_wdDoc, m_table, m_data})
        if (s)
            OSTX_TRY(s->GetFile()->FlushBuffer());
    if (m_wordState)
        OSTX_TRY(m_wordState->Flush());
    return kResultOk;
}

ResultCode DWordModel::OpenFreshWorkingFiles(unsigned* changeCount, bool* fresh) {
    OSTX_TRY(GenerateChecksum(m_file.get(), &m_checksum));
    OSTX_TRY(GenerateUniqueID());
    OSTX_TRY(FlattenStreams(m_tableFlag, m_hasData));
    *changeCount = 0;
    *fresh = true;
    return kResultOk;
}

ResultCode DWordModel::OpenWorkingFiles(unsigned* changeCount, uint32_t* openFlags, bool* fresh) {
    if (m_resume && m_uniqueId != 0 && openFlags)
        return OpenResumedWorkingFiles(changeCount, openFlags, fresh);
    return OpenFreshWorkingFiles(changeCount, fresh);
}

ResultCode DWordModel::OpenResumedWorkingFiles(unsigned* changeCount, uint32_t* openFlags,
                                               bool* fresh) {
    uint32_t checksum = 0;
    OSTX_TRY(GenerateChecksum(m_file.get(), &checksum));
    uint16_t state = 0;
    uint32_t count = 0;
    OSTX_TRY(GetSavedStateDirect(&state, &count, m_extender));
    const bool same = checksum == m_checksum;
    const bool resuming = state == DWordState::kStateResuming;
    const bool restore = (*openFlags & OpenFlags::kRestoreEdits) != 0;
    const bool abandon = (*openFlags & OpenFlags::kAbandonEdits) != 0;
    // Decrypted content never goes into a leak file.
    const bool mayKeep = !(m_protection & kProtectEncrypted);
    enum { kReuse, kRecover, kAfresh, kAfreshKeep } action = kAfresh;
    if (same && resuming) {
        action = kReuse;
    } else if (count == 0) {
        action = kAfresh;
    } else if (same) {
        if (restore)
            action = kRecover;
        else if (abandon)
            action = state == DWordState::kStateRecovering && mayKeep ? kAfreshKeep : kAfresh;
        else
            return kErrUnsavedEditsFound;
    } else if (resuming) {
        if (restore) {
            *openFlags |= OpenFlags::kResumedChangedFile;
            action = kReuse;
        } else if (abandon) {
            action = kAfresh;
        } else {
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

ResultCode DWordModel::UnsuspendStreams() {
    const struct {
        DStream** stream;
        const char* name;
        bool optional;
    } streams[] = {{&m_wdDoc, kWordDocumentFileName, false},
                   {&m_table, kTableFileName, false},
                   {&m_data, kDataFileName, true}};
    for (const auto& s : streams) {
        *s.stream = new (std::nothrow) DStream();
        if (!*s.stream)
            return kErrModelNoMemory;
        OSTX_TRY(OpenWorkingFile(m_extender, (*s.stream)->GetFile(), s.name, m_prefix, false));
        bool open = false;
        OSTX_TRY((*s.stream)->GetFile()->IsOpen(&open));
        if (open)
            continue;
        (*s.stream)->ReleaseStream();
        *s.stream = nullptr;
        if (!s.optional)
            return kErrFileCannotOpen;
    }
    return kResultOk;
}

ResultCode DWordModel::FlattenStreamsForRecovery(unsigned* wordDocumentSize, VFile* scratch,
                                                 bool* scratchMade) {
    *scratchMade = false;
    uint32_t space = 0xFFFFFFFFu;
    if (m_extender->GetFreeDiskSpace(nullptr, &space) != kResultOk)
        space = 0xFFFFFFFFu; // no answer: assume room
    _oledir entry{};
    OSTX_TRY(OleFindStream(m_storage, "WordDocument", &entry));
    *wordDocumentSize = entry.size;
    OSTX_TRY(OleFindStream(m_storage, m_tableFlag ? "1Table" : "0Table", &entry));
    const unsigned tableSize = entry.size;

    // The old table copy goes: the table is copied out of the file again.
    unsigned oldTableSize = 0;
    {
        VFile table;
        OSTX_TRY(OpenWorkingFile(m_extender, &table, kTableFileName, m_prefix, false));
        bool open = false;
        OSTX_TRY(table.IsOpen(&open));
        if (open)
            OSTX_TRY(table.GetFileSize(&oldTableSize));
        OSTX_TRY(CloseWorkingFile(m_extender, &table, true));
    }
    // A Data working file stays: edits may have placed objects in it.
    bool keptData = false;
    {
        m_data = new (std::nothrow) DStream();
        if (!m_data)
            return kErrModelNoMemory;
        OSTX_TRY(OpenWorkingFile(m_extender, m_data->GetFile(), kDataFileName, m_prefix, false));
        OSTX_TRY(m_data->GetFile()->IsOpen(&keptData));
        if (!keptData) {
            m_data->ReleaseStream();
            m_data = nullptr;
        }
    }
    // Text that edits appended lies beyond the stream's size in the WdDoc copy: it is kept
    // in the scratch file, moved to its start.
    unsigned wdDocSize = 0;
    {
        VFile wdDoc;
        OSTX_TRY(OpenWorkingFile(m_extender, &wdDoc, kWordDocumentFileName, m_prefix, false));
        bool open = false;
        OSTX_TRY(wdDoc.IsOpen(&open));
        if (!open)
            return kErrFileCannotOpen;
        ResultCode rc = wdDoc.GetFileSize(&wdDocSize);
        if (rc == kResultOk && wdDocSize >= *wordDocumentSize) {
            char name[kWorkingFileNameSize];
            rc = GenerateTempFileName(name, "recovery.zuv");
            if (rc == kResultOk)
                rc = m_extender->InitWorkingFile(scratch, name);
            if (rc == kResultOk)
                rc = scratch->Create();
            if (rc == kResultOk) {
                *scratchMade = true;
                rc = scratch->Open(VFile::kReadWrite);
            }
            std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[kRecoveryCopyBlock]);
            if (rc == kResultOk && !buffer)
                rc = kErrModelNoMemory;
            if (rc == kResultOk)
                rc = wdDoc.Seek(*wordDocumentSize);
            for (unsigned left = wdDocSize - *wordDocumentSize; rc == kResultOk && left > 0;) {
                const unsigned n = std::min<unsigned>(left, kRecoveryCopyBlock);
                rc = wdDoc.Read(n, buffer.get());
                if (rc == kResultOk)
                    rc = scratch->Write(n, buffer.get());
                left -= n;
            }
            if (rc == kResultOk)
                rc = scratch->FlushBuffer();
            bool scratchOpen = false;
            if (scratch->IsOpen(&scratchOpen) == kResultOk && scratchOpen) {
                const ResultCode closed = scratch->Close();
                if (rc == kResultOk)
                    rc = closed;
            }
        }
        const ResultCode closed = wdDoc.Close();
        OSTX_TRY(rc);
        OSTX_TRY(closed);
    }
    uint64_t needed = 0;
    if (tableSize > oldTableSize)
        needed += tableSize - oldTableSize;
    if (wdDocSize > *wordDocumentSize)
        needed += wdDocSize - *wordDocumentSize;
    if (uint64_t(space) < needed + kRecoverySpaceMargin)
        return kErrRecoveryNoSpace;
    {
        VFile wdDoc;
        char name[kWorkingFileNameSize];
        OSTX_TRY(GenerateTempFileName(name, kWordDocumentFileName));
        OSTX_TRY(m_extender->InitWorkingFile(&wdDoc, name));
        OSTX_TRY(CloseWorkingFile(m_extender, &wdDoc, true));
    }
    return FlattenStreams(m_tableFlag, m_hasData && !keptData);
}

ResultCode DWordModel::AppendStreamsForRecovery(VFile* scratch, unsigned skip) {
    constexpr unsigned kBlock = 8192;
    std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[kBlock]);
    ResultCode rc = buffer ? kResultOk : kErrModelNoMemory;
    if (rc == kResultOk)
        rc = scratch->Open(VFile::kRead);
    unsigned size = 0;
    if (rc == kResultOk)
        rc = scratch->GetFileSize(&size);
    VFile* wdDoc = m_wdDoc ? m_wdDoc->GetFile() : nullptr;
    if (rc == kResultOk && !wdDoc)
        rc = kErrNotInitialised;
    if (rc == kResultOk)
        rc = wdDoc->Seek(VFile::kFromEnd, 0);
    if (rc == kResultOk && skip < size)
        rc = scratch->Seek(skip);
    for (unsigned left = skip < size ? size - skip : 0; rc == kResultOk && left > 0;) {
        const unsigned n = std::min(left, kBlock);
        rc = scratch->Read(n, buffer.get());
        if (rc == kResultOk)
            rc = wdDoc->Write(n, buffer.get());
        left -= n;
    }
    bool open = false;
    if (scratch->IsOpen(&open) == kResultOk && open)
        (void)scratch->Close(); // read only
    // The scratch copy goes in every case: the WdDoc file now holds the text, or the restore
    // failed and starts over from the saved state.
    const ResultCode removed = CloseWorkingFile(m_extender, scratch, true);
    return rc != kResultOk ? rc : removed;
}

ResultCode DWordModel::RecoverFromDataError(uint32_t* openFlags) {
    unsigned wordDocumentSize = 0;
    VFile scratch;
    bool scratchMade = false;
    ResultCode rc = FlattenStreamsForRecovery(&wordDocumentSize, &scratch, &scratchMade);
    if (rc == kResultOk)
        rc = PrepareObjectsOnOpen(0, false);
    if (scratchMade) {
        unsigned skip = 0;
        if (rc == kResultOk) {
            unsigned now = 0;
            rc = m_wdDoc->GetFile()->GetFileSize(&now);
            skip = now > wordDocumentSize ? now - wordDocumentSize : 0;
        }
        if (rc == kResultOk)
            rc = AppendStreamsForRecovery(&scratch, skip);
        else
            (void)CloseWorkingFile(m_extender, &scratch, true); // already failing
    }
    OSTX_TRY(rc);
    m_dataChange->InitDataChanges();
    DWordState* state = GetWordStatePointer();
    const int recorded = int(state->GetLastChangeNumber()) - int(state->GetCurrentChangeNumber());
    int valid = 0;
    OSTX_TRY(m_genericChange->GetTotalNumberOfValidChangesOnRecovery(recorded, &valid));
    state->SetLastChangeNumber(unsigned(valid));
    for (int i = 0; i < valid; ++i)
        OSTX_TRY(Redo());
    OSTX_TRY(m_messenger->SendTruncateChangeFileNotification());
    OSTX_TRY(m_genericChange->TruncateChangeFile());
    *openFlags |= OpenFlags::kRestored;
    return kResultOk;
}
