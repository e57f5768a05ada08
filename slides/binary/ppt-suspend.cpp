// Suspend, resume and recovery of the binary model, and the temporary files of a presentation:
// the working streams, the change log and the saved state stay in the scratch folder while the
// presentation is suspended; on return they are taken up again, replayed on a fresh copy of
// the file, or removed (into a leak file when asked).
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "core/vfile.h"
#include "slides/binary/flatteners.h"
#include "slides/binary/platform-extender.h"
#include "slides/binary/powerpoint-file.h"
#include "slides/binary/ppt-change.h"
#include "slides/binary/ppt-messages.h"
#include "slides/binary/ppt-working-files.h"
#include "slides/binary/resource-manager.h"
#include "slides/binary/saved-state.h"

namespace Brommel_Ostrane_Stagewell {

namespace ppt_suspend {

constexpr ResultCode kErrFileChangedRecover = 0x07372CF8;
constexpr ResultCode kErrFileChanged = 0x07372C32;
constexpr ResultCode kErrEditsInterrupted = 0x07372C33;
constexpr ResultCode kErrLeakNoMemory = 0x07370001;
constexpr ResultCode kErrLeakBuffer = 0x073703FD;
constexpr unsigned kLeakChunk = 30000;
// An entry of a leak file is a name field of this many bytes, a 4-byte size and the data, so it
// takes 36 bytes more than the working file it holds.
constexpr unsigned kLeakNameField = 32;
constexpr uint32_t kLeakSpaceMargin = 10000;
constexpr unsigned kMaxLeakFiles = 10000;

// PurgeTempFiles walks this list in order, so the entries of a leak file follow it too.
const char* const kTempFiles[] = {kPptDocStreamName, kPptUserStreamName, kPptRecordChangesName,
                                  kPptSavedStateName};

} // namespace ppt_suspend

// Takes on the identity of a suspended presentation. The id printed in decimal is the prefix of
// its working files, so this must run before anything looks for them; an id of 1234 gives the
// prefix "1234".
void DPowerPointFile::SetSignature(const FileSignature& signature) {
    m_uniqueIdValue = signature.uniqueId;
    std::snprintf(m_uniqueId, sizeof m_uniqueId, "%u", signature.uniqueId);
    m_checksum = signature.checksum;
}

// ---------------------------------------------------------------------------------------------
// The temporary files.

ResultCode DPowerPointFile::CheckTempFile(IPlatformExtender* platform, const char* prefix,
                                          const char* name, bool emptyAllowed, bool* present) {
    if (!platform || !prefix || !name || !present)
        return kErrBadArgument;
    *present = false;
    char joined[kPptWorkingNameSize];
    VFile file;
    OSTX_TRY(platform->InitWorkingFile(&file, GenerateTempFileName(joined, prefix, name)));
    bool exists = false;
    OSTX_TRY(file.Exists(&exists));
    if (!exists)
        return kResultOk;
    // Where an empty file will do, being on disk is enough and the file is not opened. Otherwise
    // an empty file counts as absent, still with kResultOk.
    if (emptyAllowed) {
        *present = true;
        return kResultOk;
    }
    OSTX_TRY(file.Open(VFile::kRead));
    unsigned size = 0;
    // The result is held back until the file is closed, so a failure here does not leave it open.
    const ResultCode sized = file.GetFileSize(&size);
    (void)file.Close(); // read only
    OSTX_TRY(sized);
    *present = size != 0;
    return kResultOk;
}

// Boils four files down to two answers: streams is true when both working streams hold bytes,
// states when the change log exists and the saved state holds bytes. Only the log may be empty.
// UnsuspendFile resumes only with both, while a recovery needs states alone, since it makes the
// streams anew. The outputs are written only when all four checks could be done.
ResultCode DPowerPointFile::CheckTempFiles(IPlatformExtender* platform, const char* prefix,
                                           bool* streams, bool* states) {
    bool doc = false, user = false, changes = false, state = false;
    OSTX_TRY(CheckTempFile(platform, prefix, kPptDocStreamName, false, &doc));
    OSTX_TRY(CheckTempFile(platform, prefix, kPptUserStreamName, false, &user));
    OSTX_TRY(CheckTempFile(platform, prefix, kPptRecordChangesName, true, &changes));
    OSTX_TRY(CheckTempFile(platform, prefix, kPptSavedStateName, false, &state));
    if (streams)
        *streams = doc && user;
    if (states)
        *states = changes && state;
    return kResultOk;
}

// Reads the head of the saved state without a DPowerPointState: a 32-bit version, a 16-bit state
// and a 32-bit edit offset, in that order. UnsuspendFile needs the last two to choose its way
// before any working file is taken up.
ResultCode DPowerPointFile::GetSavedStateDirect(IPlatformExtender* platform, const char* prefix,
                                                uint32_t* editOffset, PptSaveState* state) {
    if (!platform || !prefix)
        return kErrBadArgument;
    char joined[kPptWorkingNameSize];
    VFile file;
    OSTX_TRY(platform->InitWorkingFile(&file, GenerateTempFileName(joined, prefix,
                                                                   kPptSavedStateName)));
    OSTX_TRY(file.Open(VFile::kRead));
    uint32_t version = 0;
    uint16_t saved = 0;
    uint32_t offset = 0;
    ResultCode rc = file.ReadUInt32(&version);
    // Only a version above the known one is turned away; a lower one is read with this same
    // layout.
    if (rc == kResultOk && version > kPptSavedStateVersion)
        rc = kErrPptSavedStateNewer;
    if (rc == kResultOk)
        rc = file.ReadUInt16(&saved);
    if (rc == kResultOk)
        rc = file.ReadUInt32(&offset);
    (void)file.Close(); // read only
    // A file too short for the 10 bytes read here is reported as a bad version, not as an end of
    // file.
    if (rc == kErrFileEnd)
        rc = kErrPptSavedStateVersion;
    OSTX_TRY(rc);
    if (editOffset)
        *editOffset = offset;
    if (state)
        *state = static_cast<PptSaveState>(saved);
    return kResultOk;
}

ResultCode DPowerPointFile::OpenLeakFile(IPlatformExtender* platform, VFile* leak) {
    if (!platform || !leak)
        return kErrBadArgument;
    for (unsigned n = 1; n <= ppt_suspend::kMaxLeakFiles; ++n) {
        char name[kPptWorkingNameSize];
        std::snprintf(name, sizeof name, "RecoveredSGWData_%u.zuv", n);
        OSTX_TRY(platform->InitWorkingFile(leak, name));
        // Claimed on disk: another document's purge cannot take the same number.
        const ResultCode made = leak->CreateExclusive();
        // Only a taken number moves on to the next. Any other result ends the search, so a folder
        // that cannot be written does not cost 10000 attempts.
        if (made == kErrFileExists)
            continue;
        return made;
    }
    return kErrFileCannotCreate;
}

ResultCode DPowerPointFile::AppendToLeakFile(IPlatformExtender* platform, VFile* leak,
                                             VFile* working, const char* name) {
    using namespace ppt_suspend;
    if (!platform || !leak || !working || !name)
        return kErrBadArgument;
    // The working file is opened here if need be, and for writing, since the low-space path cuts
    // it. The leak file is not opened here and must come in open.
    bool open = false;
    OSTX_TRY(working->IsOpen(&open));
    if (!open)
        OSTX_TRY(working->Open(VFile::kReadWrite));
    unsigned size = 0;
    OSTX_TRY(working->GetFileSize(&size));
    // An empty working file leaves no entry, not even its name.
    if (size == 0)
        return kResultOk;
    uint32_t free = 0;
    OSTX_TRY(platform->GetFreeDiskSpace(leak, &free));
    std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[kLeakChunk]);
    if (!buffer)
        return kErrLeakBuffer;
    // The name padded with zero bytes; a longer one is cut to the field.
    uint8_t field[kLeakNameField] = {};
    const size_t nameLength = std::strlen(name);
    std::memcpy(field, name, nameLength < kLeakNameField ? nameLength : kLeakNameField);
    unsigned end = 0;
    OSTX_TRY(leak->GetFileSize(&end));
    OSTX_TRY(leak->Seek(end));
    OSTX_TRY(leak->Write(kLeakNameField, field));
    // The full size goes in ahead of the data, because the low-space path shrinks the working file
    // while it copies.
    OSTX_TRY(leak->WriteUInt32(size));
    // The sum is taken in 64 bits so that a large size cannot wrap. A file of 50000 bytes is
    // copied whole when 60000 bytes are free and given up piece by piece below that. The margin
    // also covers the name and size just written, as the free space was measured before them.
    const bool shrink = uint64_t(free) < uint64_t(size) + kLeakSpaceMargin;
    const unsigned base = end + kLeakNameField + 4;
    if (!shrink) {
        for (unsigned done = 0; done < size;) {
            // The last chunk takes what is left: 70000 bytes go in steps of 30000, 30000 and
            // 10000.
            const unsigned count = size - done < kLeakChunk ? size - done : kLeakChunk;
            OSTX_TRY(working->Seek(done));
            OSTX_TRY(working->Read(count, buffer.get()));
            OSTX_TRY(leak->Seek(base + done));
            OSTX_TRY(leak->Write(count, buffer.get()));
            done += count;
        }
        return leak->FlushBuffer();
    }
    // Little space: the working file gives up its chunks as the leak file takes them. They go
    // from the end backwards, each written to its place in the entry and flushed before the
    // working file is cut (a cut at the end is a single truncation): whatever fails, the
    // working file keeps a prefix and the leak file the rest, and no byte is lost.
    for (unsigned left = size; left > 0;) {
        // Start of the last chunk, always a multiple of kLeakChunk. With 70000 left it is 60000
        // and the count is 10000; then come 30000 and 0 with full chunks. The - 1 matters when a
        // multiple is left: 60000 gives 30000, where a plain division would give 60000 and an
        // empty chunk that never ends the loop.
        const unsigned start = (left - 1) / kLeakChunk * kLeakChunk;
        const unsigned count = left - start;
        OSTX_TRY(working->Seek(start));
        OSTX_TRY(working->Read(count, buffer.get()));
        // With more than one chunk the first seek lands past the end of the leak file and grows
        // it; the later passes fill the gap from the back.
        OSTX_TRY(leak->Seek(base + start));
        OSTX_TRY(leak->Write(count, buffer.get()));
        OSTX_TRY(leak->FlushBuffer());
        OSTX_TRY(working->SetFileSize(start));
        OSTX_TRY(working->FlushBuffer());
        left = start;
    }
    return leak->FlushBuffer();
}

// Removes the working files under a prefix, copying each into one new leak file first when asked.
// Files that are not there are skipped. A failure ends the loop: the files before it have been
// dealt with, while the failing one and those after it are not removed.
ResultCode DPowerPointFile::PurgeTempFiles(IPlatformExtender* platform, const char* prefix,
                                           bool keepInLeakFile) {
    if (!platform || !prefix)
        return kErrBadArgument;
    std::unique_ptr<VFile> leak;
    if (keepInLeakFile) {
        leak.reset(new (std::nothrow) VFile());
        if (!leak)
            return ppt_suspend::kErrLeakNoMemory;
        // The leak file is claimed before the first removal, so a failure here leaves every
        // working file in place.
        OSTX_TRY(OpenLeakFile(platform, leak.get()));
    }
    ResultCode rc = kResultOk;
    for (const char* name : ppt_suspend::kTempFiles) {
        char joined[kPptWorkingNameSize];
        GenerateTempFileName(joined, prefix, name);
        VFile file;
        rc = platform->InitWorkingFile(&file, joined);
        bool exists = false;
        if (rc == kResultOk)
            rc = file.Exists(&exists);
        if (rc != kResultOk)
            break;
        if (!exists)
            continue;
        if (leak) {
            rc = AppendToLeakFile(platform, leak.get(), &file, joined);
            if (rc != kResultOk)
                break; // the working file stays for another try
        }
        (void)CloseWorkingFile(platform, &file, true); // removal is best effort
    }
    if (leak)
        (void)leak->Close(); // flushed after every entry
    return rc;
}

// ---------------------------------------------------------------------------------------------
// Suspending.

ResultCode DPowerPointFile::SuspendFile(DPresViewState* viewState) {
    if (!m_change || !m_state || !m_docStream || !m_userStream)
        return kErrPptMissing;
    // Each step runs only if those before it succeeded, and their order matters. The typing run
    // must end before the streams are finalized, and FinalizeStreams must write the directory and
    // user edit while both streams are still open. kPptStateSuspended comes last because
    // UnsuspendFile resumes from that state alone; after a failure on the way it finds another
    // state and does not trust the streams to be complete.
    ResultCode rc = m_change->BreakChangesRun();
    if (rc == kResultOk)
        rc = m_state->SetState(kPptStateSuspending);
    if (rc == kResultOk)
        rc = FinalizeStreams();
    // The false keeps the file on disk for the resume; PurgeTempFiles passes true to have it
    // removed.
    if (rc == kResultOk)
        rc = CloseWorkingFile(m_platform, m_docStream, false);
    if (rc == kResultOk)
        rc = CloseWorkingFile(m_platform, m_userStream, false);
    if (rc == kResultOk && viewState)
        rc = m_state->WriteViewState(*viewState);
    if (rc == kResultOk)
        rc = m_state->SetState(kPptStateSuspended);
    // The identity is dropped even when a step failed. UnsuspendFile gets it back from the
    // signature its caller hands in.
    m_uniqueId[0] = 0;
    m_uniqueIdValue = 0;
    m_checksum = 0;
    (void)CloseActiveFileStorage(); // read only
    // After a failure the return comes before both UnInit calls, so the change log and the state
    // stay initialised.
    OSTX_TRY(rc);
    OSTX_TRY(m_change->UnInit(false));
    return m_state->UnInit(false);
}

// Brings the edits so far to where a recovery can find them, while editing goes on. Unlike
// SuspendFile it neither finalizes the streams nor changes the state, so a later UnsuspendFile
// would replay the log and not resume.
ResultCode DPowerPointFile::KeepEdits() {
    if (!m_change || !m_state || !m_docStream || !m_userStream)
        return kErrPptMissing;
    // A recovery replays whole runs: the typing run ends here (its log record and the saved
    // edit offset are written as it ends).
    OSTX_TRY(m_change->BreakChangesRun());
    OSTX_TRY(m_docStream->FlushBuffer());
    return m_userStream->FlushBuffer();
}

// The common part of ResumeFromWorkingFiles (fresh is false) and RecoverFile (fresh is true). It
// needs m_uniqueId set beforehand, as the names of the working files come from it. Members that
// exist already are used again, and after a failure those made so far stay. The callers finish the
// work by setting kPptStateOpen and making the flattener.
ResultCode DPowerPointFile::TakeUpWorkingFiles(VFile* file, IPlatformExtender* platform,
                                               bool fresh) {
    if (!file)
        return kErrPptMissing;
    if (!platform)
        return kErrBadArgument;
    m_platform = platform;
    if (!m_source) {
        m_source = new (std::nothrow) VFile();
        if (!m_source)
            return kErrPptNoMemory;
    }
    OSTX_TRY(m_source->Init(file));
    OSTX_TRY(Recognize(m_source));
    OSTX_TRY(OpenActiveFileStorage());
    if (!m_docStream)
        m_docStream = new (std::nothrow) VFile();
    if (!m_userStream)
        m_userStream = new (std::nothrow) VFile();
    if (!m_docStream || !m_userStream)
        return kErrPptNoMemory;
    // A recovery writes the streams anew from the file, to replay the log on them later. A resume
    // opens the ones on disk, which hold the edits already.
    if (fresh) {
        OSTX_TRY(FlattenStreams());
    } else {
        for (VFile* stream : {m_docStream, m_userStream}) {
            const char* name = stream == m_docStream ? kPptDocStreamName : kPptUserStreamName;
            OSTX_TRY(OpenWorkingFile(platform, stream, name, m_uniqueId, false));
            // A stream opened in any other mode could not take further edits, so it counts as
            // missing.
            if (stream->GetOpenMode() != VFile::kReadWrite)
                return kErrPptMissing;
        }
    }
    OSTX_TRY(ListenAndMakeMessages(platform));
    if (!m_state) {
        m_state = new (std::nothrow) DPowerPointState();
        if (!m_state)
            return kErrPptNoMemory;
        OSTX_TRY(m_state->Init(platform, m_uniqueId, false, true));
    }
    // A passing state stands while the checks below run. Only the callers set kPptStateOpen, once
    // everything has succeeded, so a failure in between never passes for an open presentation.
    OSTX_TRY(m_state->SetState(fresh ? kPptStateRecovering : kPptStateResuming));
    // The change log and the saved edit offset were written by this program, but a crash or
    // another hand may have left them damaged: both are checked before anything is replayed.
    bool logPresent = false;
    OSTX_TRY(CheckTempFile(platform, m_uniqueId, kPptRecordChangesName, true, &logPresent));
    if (logPresent) {
        char joined[kPptWorkingNameSize];
        VFile log;
        OSTX_TRY(platform->InitWorkingFile(
            &log, GenerateTempFileName(joined, m_uniqueId, kPptRecordChangesName)));
        OSTX_TRY(log.Open(VFile::kRead));
        unsigned size = 0;
        const ResultCode sized = log.GetFileSize(&size);
        (void)log.Close();
        OSTX_TRY(sized);
        // The saved edit offset is a position in the log. One equal to the size is the log's end
        // and passes: with a log of 500 bytes, 500 is accepted and 501 refused. An empty log
        // accepts only 0.
        if (m_state->GetEditOffset() > size)
            return kErrPptBadChangeLog;
    }
    if (!m_change) {
        m_change = new (std::nothrow) DPowerPointChange();
        if (!m_change)
            return kErrPptNoMemory;
        OSTX_TRY(m_change->Init(this, m_listeners, platform, m_state, this, m_uniqueId, false));
    }
    // The log is checked against the document stream's size, so the stream must be in place by
    // now, either flattened or opened above.
    unsigned streamSize = 0;
    OSTX_TRY(m_docStream->GetFileSize(&streamSize));
    OSTX_TRY(m_change->ValidateLog(streamSize));
    return PrepareFile(!fresh);
}

// Nothing is replayed here: the streams were finalized by SuspendFile with the edits in them.
ResultCode DPowerPointFile::ResumeFromWorkingFiles(VFile* file, IPlatformExtender* platform) {
    OSTX_TRY(TakeUpWorkingFiles(file, platform, false));
    OSTX_TRY(m_state->SetState(kPptStateOpen));
    return CreateFlattener();
}

ResultCode DPowerPointFile::RecoverFile(VFile* file, IPlatformExtender* platform) {
    OSTX_TRY(TakeUpWorkingFiles(file, platform, true));
    // Replays the log through the ordinary Redo until nothing is left to redo. A step that fails
    // ends the recovery before the state becomes open.
    while (m_change->CheckRedo())
        OSTX_TRY(Redo());
    OSTX_TRY(m_state->SetState(kPptStateOpen));
    return CreateFlattener();
}

// Gives up the edits and opens the file as if it had never been suspended. The purge comes first,
// since it needs the id that is cleared after it; if it fails, the file is not opened.
ResultCode DPowerPointFile::DiscardAndOpen(VFile* file, IPlatformExtender* platform) {
    OSTX_TRY(PurgeTempFiles(platform, m_uniqueId, false));
    m_uniqueId[0] = 0;
    m_uniqueIdValue = 0;
    return OpenFile(file, platform, nullptr, nullptr);
}

// Chooses between resuming, recovering, discarding and declining. The tests run in a fixed order:
// a changed file, a suspended state, missing state files, an edit offset of 0, and last the
// preference or the user's answer. kResultOk alone does not mean the file is open, so the caller
// must look at declined as well.
ResultCode DPowerPointFile::UnsuspendFile(VFile* file, VString* /*password*/,
                                          IPlatformExtender* platform,
                                          DataRecoveryPrefType preference,
                                          const FileSignature* signature,
                                          DPresViewState* viewState, bool* declined,
                                          bool* editsLost, bool* recovered, bool* viewRestored) {
    using namespace ppt_suspend;
    if (!file || !platform || !signature || !declined || !viewRestored)
        return kErrBadArgument;
    DResourceManager* resources = platform->GetResourceManager();
    SetSignature(*signature);
    *declined = false;
    *viewRestored = false;
    if (editsLost)
        *editsLost = false;
    if (recovered)
        *recovered = false;
    const bool ask = preference == kPptRecoveryAsk && resources;

    uint32_t current = 0;
    OSTX_TRY(GenerateChecksum(file, &current));
    bool streams = false;
    bool states = false;
    OSTX_TRY(CheckTempFiles(platform, m_uniqueId, &streams, &states));
    // These defaults hold when there is no saved state to read; the test on states further down
    // then decides.
    PptSaveState state = kPptStateNone;
    uint32_t editOffset = 0;
    if (states)
        OSTX_TRY(GetSavedStateDirect(platform, m_uniqueId, &editOffset, &state));

    // The working streams and the log were made from other contents, so no case here resumes or
    // recovers: each either discards or declines. Declining leaves the working files on disk.
    if (current != signature->checksum) {
        switch (preference) {
        case kPptRecoveryAsk: {
            ButtonID button = 0;
            const ResultCode shown =
                resources ? resources->DisplayMessage(kPptMsgFileChanged, &button) : kResultOk;
            if (shown != kResultOk || button != kPptButtonFirst) {
                *declined = true;
                return shown;
            }
            return DiscardAndOpen(file, platform);
        }
        case kPptRecoveryAbandon:
            return DiscardAndOpen(file, platform);
        case kPptRecoveryRecover:
            *declined = true;
            return kErrFileChangedRecover;
        case kPptRecoveryReport:
            *declined = true;
            return kErrFileChanged;
        default:
            *declined = true;
            return kResultOk;
        }
    }
    if (state == kPptStateSuspended) {
        // The state was read only if states is true, so it is the streams that decide here.
        if (streams && states) {
            OSTX_TRY(ResumeFromWorkingFiles(file, platform));
            // The state read from disk is checked against the model, not the caller's.
            if (viewState && m_uniqueIdValue == signature->uniqueId &&
                m_state->ReadViewState(viewState) == kResultOk &&
                viewState->VerifyViewState(this) == kResultOk)
                *viewRestored = true;
            // A view state that cannot be read or does not fit the model only leaves viewRestored
            // false; the resume itself stands.
            return kResultOk;
        }
        if (ask)
            (void)resources->DisplayMessage(kPptMsgEditsLost, nullptr); // a notice only
        return DiscardAndOpen(file, platform);
    }
    if (!states) {
        // A notice that cannot be shown ends the call before anything is discarded.
        if (ask)
            OSTX_TRY(resources->DisplayMessage(kPptMsgEditsLost, nullptr));
        if (editsLost)
            *editsLost = true;
        return DiscardAndOpen(file, platform);
    }
    // An offset of 0 leaves nothing to replay, so the user is not asked.
    if (editOffset == 0)
        return DiscardAndOpen(file, platform);
    uint32_t decision = static_cast<uint32_t>(preference);
    if (preference == kPptRecoveryAsk) {
        ButtonID button = 0;
        const ResultCode shown =
            resources ? resources->DisplayMessage(kPptMsgRecoverEdits, &button) : kResultOk;
        if (shown != kResultOk) {
            *declined = true;
            return shown;
        }
        // The button is compared with the preference values below, so the buttons of
        // kPptMsgRecoverEdits must be numbered like kPptRecoveryRecover and kPptRecoveryAbandon.
        decision = button;
    }
    if (decision == kPptRecoveryRecover) {
        OSTX_TRY(RecoverFile(file, platform));
        if (recovered)
            *recovered = true;
        return kResultOk;
    }
    if (decision == kPptRecoveryAbandon)
        return DiscardAndOpen(file, platform);
    *declined = true;
    // Neither recovered nor abandoned: the working files stay as they were for another call, and
    // only kPptRecoveryReport turns this into an error.
    return preference == kPptRecoveryReport ? kErrEditsInterrupted : kResultOk;
}

// Gets rid of a suspended presentation without opening it. The signature gives the prefix to
// purge, and keep sends the contents to a leak file first. The identity is cleared even when the
// purge fails, so another try needs the signature again.
ResultCode DPowerPointFile::CloseSuspendedFile(IPlatformExtender* platform,
                                               const FileSignature& signature, bool keep) {
    if (!platform)
        return kErrBadArgument;
    SetSignature(signature);
    m_platform = platform;
    const ResultCode rc = PurgeTempFiles(platform, m_uniqueId, keep);
    m_uniqueId[0] = 0;
    m_uniqueIdValue = 0;
    m_checksum = 0;
    return rc;
}

} // namespace Brommel_Ostrane_Stagewell
