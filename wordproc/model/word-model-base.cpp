/*
 * Carries a document model through its life: opening the file, setting up the change and selection
 * stores over its working files, and closing it again. OpenFile drives the sequence: general
 * objects first, then the format's own file, then the working files, then the objects that depend
 * on them. Working files are named from a prefix made of the model's unique number, so the prefix
 * must stay set until they are closed. The remaining code copies the contents of files into
 * numbered recovery files, and can do so when the disk has no room for a second copy.
 */
#include "wordproc/model/word-model-base.h"

#include <sys/random.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "core/messages.h"
#include "core/vfile.h"
#include "wordproc/model/file-signature.h"
#include "wordproc/store/data-change.h"
#include "wordproc/store/domain-manager.h"
#include "wordproc/store/generic-change.h"
#include "wordproc/store/platform-extender.h"
#include "wordproc/store/property-helpers.h"
#include "wordproc/store/selection.h"
#include "wordproc/store/word-state.h"
#include "wordproc/store/working-file.h"

DWordModelBase::DWordModelBase() = default;

// CloseFile is not called here, so an owner that wants the working files removed must call it
// first. If a timer is still running, the platform's timer manager has to outlive the model.
DWordModelBase::~DWordModelBase() {
    if (m_file)
        (void)m_file->Close(); // read only: nothing to lose
    if (m_dataChange)
        m_dataChange->Release();
    if (m_timerId != kNoTimer && m_timers)
        (void)m_timers->StopTimer(m_timerId); // going away: nothing left to report to
}

VFile* DWordModelBase::GetFile() {
    return m_file.get();
}

// An existing VFile object is pointed at the new file and not replaced, so pointers handed out by
// GetFile stay valid.
ResultCode DWordModelBase::Repoint(VFile* file) {
    if (!file)
        return kErrBadArgument;
    if (!m_file) {
        m_file.reset(new (std::nothrow) VFile());
        if (!m_file)
            return kErrModelNoMemory;
    }
    return m_file->Init(file);
}

ISelectionChanger* DWordModelBase::GetSelectionChanger() {
    return m_selectionChanger.get();
}

ResultCode DWordModelBase::SetPredictiveTextMode(bool on) {
    m_predictiveText = on;
    return kResultOk;
}

// A null signature is accepted and simply gets nothing.
ResultCode DWordModelBase::GetFileSignature(pgw_file_signature* signature) {
    if (signature) {
        signature->uniqueID = m_uniqueId;
        signature->checksum = m_checksum;
    }
    return kResultOk;
}

// Without a word state the document counts as unedited.
ResultCode DWordModelBase::GetFileEdited(bool* edited) {
    if (!edited)
        return kErrBadArgument;
    DWordState* state = GetWordStatePointer();
    // A typing change still open counts: its characters are in the document already.
    *edited = state != nullptr && (state->GetCurrentChangeNumber() != 0 || IsLinkedChangeOpen());
    return kResultOk;
}

// The answer is true only if every listed file exists, and the first missing one ends the search.
// An empty list gives true. On an error `present` stays false.
ResultCode DWordModelBase::WorkingFilesPresent(std::initializer_list<const char*> baseNames,
                                               bool* present) const {
    if (!present)
        return kErrBadArgument;
    *present = false;
    if (!m_extender)
        return kErrNotInitialised;
    for (const char* base : baseNames) {
        char name[kWorkingFileNameSize];
        OSTX_TRY(GenerateTempFileName(name, base));
        VFile file;
        OSTX_TRY(m_extender->InitWorkingFile(&file, name));
        bool exists = false;
        OSTX_TRY(file.Exists(&exists));
        if (!exists)
            return kResultOk;
        // The saved state must also have contents: a file of length 0 counts as missing. The size
        // result is kept until after the close, so that a failed size query does not leave the
        // file open.
        if (std::strcmp(base, kSavedStateFileName) == 0) {
            unsigned size = 0;
            OSTX_TRY(file.Open(VFile::kRead));
            const ResultCode rc = file.GetFileSize(&size);
            (void)file.Close(); // read only
            OSTX_TRY(rc);
            if (size == 0)
                return kResultOk;
        }
    }
    *present = true;
    return kResultOk;
}

ResultCode DWordModelBase::GenerateTempFileName(char* name, const char* baseName) const {
    if (!name || !baseName)
        return kErrBadArgument;
    return JoinWorkingFileName(name, m_prefix, baseName);
}

// Running out of disk space counts as good here along with success. Without an extender only
// success does.
bool DWordModelBase::IsGoodError(ResultCode rc) const {
    if (rc == kResultOk)
        return true;
    return m_extender && m_extender->IsDiskOverflowError(rc);
}

// Opens the document once per model. Failures before the working files are opened only reset the
// identity fields, while later ones go through CloseFile, which removes what was made. Missing
// openFlags are replaced by a local value, so the steps below can use the pointer freely.
ResultCode DWordModelBase::OpenFile(VFile* file, IPlatformExtender* extender, VString* password,
                                    VString* extra, IOpenFileParams* params, uint32_t* openFlags) {
    if (m_open)
        return kErrModelAlreadyOpen;
    uint32_t localFlags = 0;
    if (!openFlags)
        openFlags = &localFlags;
    // Steps of the open add bits to the flags, as ReactToProtection does, so a second attempt
    // needs the caller's own value back.
    const uint32_t startFlags = *openFlags;
    ResultCode rc = kResultOk;
    unsigned changeCount = 0;
    bool fresh = false;
    if (!file || !extender) {
        rc = kErrBadArgument;
    } else {
        m_extender = extender;
        m_listeners = extender->GetListenerManager();
        m_timers = extender->GetTimerManager();
        if (!m_listeners)
            rc = kErrModelNoMemory;
    }
    if (rc == kResultOk)
        rc = InitGeneral();
    if (rc == kResultOk) {
        m_file.reset(new (std::nothrow) VFile());
        rc = m_file ? m_file->Init(file) : kErrModelNoMemory;
    }
    if (rc == kResultOk) {
        rc = OpenModelSpecificFile(m_file.get(), &m_protection, openFlags, password, extra);
        // A missing or wrong password returns at once, without the resets that other failures get.
        if (rc == kErrModelPasswordNeeded)
            return rc;
    }
    if (rc != kResultOk) {
        m_uniqueId = 0;
        m_prefix[0] = '\0';
        m_checksum = 0;
        m_resume = false;
        return rc;
    }
    rc = OpenWorkingFiles(&changeCount, openFlags, &fresh);
    // When the restored flag is set by this point, the objects are not prepared a second time
    // here.
    if (rc == kResultOk && !(*openFlags & OpenFlags::kRestored)) {
        rc = PrepareObjectsOnOpen(changeCount, fresh);
        if (rc == kResultOk)
            m_dataChange->InitDataChanges();
    }
    // Only a fresh open sets the first selection, from the caller's parameters or else a caret at
    // 0.
    if (rc == kResultOk && fresh) {
        rc = params ? m_selections->Add(params->GetSelectionStart(), params->GetSelectionEnd())
                    : m_selections->Add(0, 0);
        if (rc == kResultOk && !(*openFlags & OpenFlags::kRestored) && GetWordStatePointer())
            rc = GetWordStatePointer()->SetState(DWordState::kStateOpen);
    }
    if (rc != kResultOk) {
        // Working files may be half made even when the step that made them failed.
        (void)CloseFile(); // the open's own failure is the one to report
        // The retry starts over with the same arguments. InitGeneral has already set m_open, so it
        // must be cleared first or the nested call would return kErrModelAlreadyOpen.
        if (OpenAgainAfter(rc)) {
            m_open = false;
            *openFlags = startFlags;
            return OpenFile(file, extender, password, extra, params, openFlags);
        }
        return rc;
    }
    return kResultOk;
}

// Makes only the objects that do not exist yet, so a repeated open reuses them. The format's own
// data is set up only once all four are there.
ResultCode DWordModelBase::InitGeneral() {
    ResultCode rc = kResultOk;
    if (!m_selections)
        m_selections.reset(new (std::nothrow) DSelectionManager());
    if (!m_dataChange)
        m_dataChange = new (std::nothrow) DDataChangeMessage();
    if (!m_selectionChanger)
        m_selectionChanger.reset(new (std::nothrow) DWordModelSelectionChanger(this));
    if (!m_timerCallback)
        m_timerCallback.reset(new (std::nothrow) DWordModelTimerManagerCallback(this));
    if (!m_selections || !m_dataChange || !m_selectionChanger || !m_timerCallback)
        rc = kErrModelNoMemory;
    if (rc == kResultOk)
        rc = InitModelSpecificData();
    m_open = true;
    return rc;
}

// The order matters: the domain manager needs the Fib, the map needs the manager, and the change
// stores need the map. The word state is handed to the generic change only after LoadFileObjects
// has run.
ResultCode DWordModelBase::PrepareObjectsOnOpen(unsigned changeCount, bool fresh) {
    IFib* fib = nullptr;
    OSTX_TRY(CreateFib(&fib));
    m_domainManager.reset(new (std::nothrow) DDomainManager(fib));
    if (!m_domainManager)
        return kErrModelNoMemory;
    m_domainMap.reset(new (std::nothrow) DDomainManagerMap(m_domainManager.get()));
    if (!m_domainMap)
        return kErrModelNoMemory;
    OSTX_TRY(LoadGeneralChangeObjects(changeCount, fresh));
    OSTX_TRY(InitMessagingObjects());
    OSTX_TRY(LoadFileObjects(changeCount, fresh));
    m_genericChange->SetWordState(GetWordStatePointer());
    return ConcludeModelSpecificFileOpening(changeCount, fresh);
}

// The generic change is loaded first because both selection stores are given a pointer to it. The
// two stores differ only in their kind, one for undo and one for redo.
ResultCode DWordModelBase::LoadGeneralChangeObjects(unsigned changeCount, bool fresh) {
    m_genericChange.reset(new (std::nothrow) DGenericChange());
    if (!m_genericChange)
        return kErrModelNoMemory;
    OSTX_TRY(m_genericChange->Load(m_domainMap.get(), m_extender, m_prefix, changeCount, fresh));
    m_selectionChange.reset(new (std::nothrow) DSelectionChange());
    if (!m_selectionChange)
        return kErrModelNoMemory;
    OSTX_TRY(m_selectionChange->Load(DSelectionChange::kUndoStore, m_genericChange.get(),
                                     m_selections.get(), m_extender, m_prefix, changeCount));
    m_redoSelectionChange.reset(new (std::nothrow) DSelectionChange());
    if (!m_redoSelectionChange)
        return kErrModelNoMemory;
    return m_redoSelectionChange->Load(DSelectionChange::kRedoStore, m_genericChange.get(),
                                       m_selections.get(), m_extender, m_prefix, changeCount);
}

// Stops at the first failure, so later stores may stay loaded. CloseFile goes on to the working
// files regardless.
ResultCode DWordModelBase::UnloadFileObjects(bool deleteFiles) {
    ResultCode rc = kResultOk;
    if (m_genericChange)
        rc = m_genericChange->UnLoad(deleteFiles);
    if (rc == kResultOk && m_selectionChange)
        rc = m_selectionChange->UnLoad(deleteFiles);
    if (rc == kResultOk && m_redoSelectionChange)
        rc = m_redoSelectionChange->UnLoad(deleteFiles);
    return rc;
}

// The state is set to closed while its object is still there. The prefix is cleared last because
// GenerateTempFileName builds the working file names from it. An unload error is reported before a
// close error.
ResultCode DWordModelBase::CloseFile() {
    if (DWordState* state = GetWordStatePointer())
        (void)state->SetState(DWordState::kStateClosed); // the files go next; not reported
    const ResultCode rc = UnloadFileObjects(true);
    // The working files go even when the unload failed; a file left behind is reported.
    const ResultCode closed = CloseWorkingFiles(true);
    m_resume = false;
    m_uniqueId = 0;
    m_prefix[0] = '\0';
    return rc != kResultOk ? rc : closed;
}

// Only the lowest protection bit is looked at. The encrypted flag is set before the password is
// checked, so the caller learns of it even when the password is missing or wrong.
ResultCode DWordModelBase::ReactToProtection(uint32_t protection, uint32_t* openFlags,
                                             VString* password, VString* /*extra*/) {
    if (protection & 0x1) {
        *openFlags |= OpenFlags::kEncrypted;
        if (!password || !CheckPassword(password))
            return kErrModelPasswordNeeded;
    }
    return kResultOk;
}

// Takes the first free number, so earlier recovery files are never overwritten: if 1 and 2 exist,
// the third is created. On success the file is left open for reading and writing, and when all
// numbers are taken the result is kErrFileCannotCreate.
ResultCode DWordModelBase::OpenLeakFile(VFile* leak) {
    if (!leak)
        return kErrBadArgument;
    if (!m_extender)
        return kErrNotInitialised;
    for (unsigned n = 1; n <= kMaxLeakFiles; ++n) {
        char name[kWorkingFileNameSize];
        std::snprintf(name, sizeof name, "RecoveredData_%u.zuv", n);
        OSTX_TRY(m_extender->InitWorkingFile(leak, name));
        bool exists = false;
        OSTX_TRY(leak->Exists(&exists));
        if (exists)
            continue;
        OSTX_TRY(leak->Create());
        return leak->Open(VFile::kReadWrite);
    }
    return kErrFileCannotCreate;
}

namespace {

constexpr unsigned kLeakBlock = 30000;
constexpr unsigned kLeakNameField = 32;
/// Room asked beyond a second copy before the source is copied whole.
constexpr unsigned kLeakSpaceMargin = 10000;

/// Moves the bytes of `file` after its first `cut` to its front and shortens it by `cut`.
ResultCode CutFront(VFile* file, unsigned cut, unsigned size, uint8_t* buffer) {
    // Copying runs from front to back, and each write lands before the bytes still to be read, so
    // overlapping parts are not damaged. With size 70000 and cut 30000, the bytes at 30000 go to 0
    // and the 10000 at 60000 go to 30000, and the file is then cut to 40000. The buffer must hold
    // kLeakBlock bytes.
    for (unsigned from = cut; from < size;) {
        const unsigned count = std::min(kLeakBlock, size - from);
        OSTX_TRY(file->Seek(from));
        OSTX_TRY(file->Read(count, buffer));
        OSTX_TRY(file->Seek(from - cut));
        OSTX_TRY(file->Write(count, buffer));
        from += count;
    }
    OSTX_TRY(file->SetFileSize(size - cut));
    // AppendToLeakFile reads its next block from the current position, which must therefore be the
    // new front.
    return file->Seek(0u);
}

} // namespace

// Appends one record to the recovery file: a name field of 32 bytes, the length, then the bytes.
// Shorter names are padded with zeros, and a name of 32 bytes or more fills the field with no
// terminator. An empty source adds no record.
ResultCode DWordModelBase::AppendToLeakFile(VFile* leak, VFile* source, const char* name) {
    if (!leak || !source || !name)
        return kErrBadArgument;
    uint8_t field[kLeakNameField] = {};
    std::memcpy(field, name, std::min<size_t>(std::strlen(name), kLeakNameField));
    bool wasOpen = false;
    OSTX_TRY(source->IsOpen(&wasOpen));
    if (!wasOpen)
        OSTX_TRY(source->Open(VFile::kReadWrite));
    ResultCode rc = [&]() -> ResultCode {
        unsigned size = 0;
        OSTX_TRY(source->GetFileSize(&size));
        if (size == 0)
            return kResultOk;
        uint32_t space = 0xFFFFFFFFu;
        if (m_extender && m_extender->GetFreeDiskSpace(nullptr, &space) != kResultOk)
            space = 0xFFFFFFFFu; // no answer: assume room
        // The sum is made in 64 bits so that a size near the 32-bit limit cannot wrap. For 50000
        // bytes the test asks for 60000 free, so 55000 counts as short.
        const bool shortOfSpace = uint64_t(space) < uint64_t(size) + kLeakSpaceMargin;
        std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[kLeakBlock]);
        if (!buffer)
            return kErrModelNoMemory;
        OSTX_TRY(leak->Write(kLeakNameField, field));
        OSTX_TRY(leak->WriteUInt32(size));
        OSTX_TRY(source->Seek(0u));
        // When space is short, `left` is also the source's current size. A source of 70000 bytes
        // shrinks to 40000, then 10000, then 0, and ends up empty. The block must be written to
        // the recovery file before CutFront runs, because CutFront reuses the same buffer.
        for (unsigned left = size; left > 0;) {
            const unsigned count = std::min(left, kLeakBlock);
            OSTX_TRY(source->Read(count, buffer.get()));
            OSTX_TRY(leak->Write(count, buffer.get()));
            // The copy must never need the room twice: what is copied leaves the source.
            if (shortOfSpace)
                OSTX_TRY(CutFront(source, count, left, buffer.get()));
            left -= count;
        }
        return kResultOk;
    }();
    if (wasOpen) {
        const ResultCode closed = source->Close();
        if (rc == kResultOk)
            rc = closed;
    }
    return rc;
}

// Picks the number that names this model's working files. When the platform reuses working files
// the number is always 1, so the same names come up each time.
ResultCode DWordModelBase::GenerateUniqueID() {
    // A draw that keeps meeting used names gives up after this many tries.
    constexpr unsigned kMaxIdDraws = 1000;
    // Identifiers are 1 .. 0x7FFFFFFE.
    constexpr uint32_t kUniqueIdRange = 0x7FFFFFFE;
    uint32_t id = 1;
    if (!m_extender->DoReuseWorkingFiles()) {
        bool used = true;
        for (unsigned tries = 0; used; ++tries) {
            if (tries == kMaxIdDraws)
                return kErrWorkingFileName;
            uint32_t draw = 0;
            if (getrandom(&draw, sizeof draw, 0) != static_cast<ssize_t>(sizeof draw))
                return kErrFileNative;
            // The remainder plus one keeps the number in range: a draw of 0 gives 1, 0x7FFFFFFD
            // gives 0x7FFFFFFE, and 0x7FFFFFFE wraps round to 1. Zero is never drawn, which
            // matters because CloseFile uses 0 for no identity.
            id = draw % kUniqueIdRange + 1;
            OSTX_TRY(UniqueIdUsed(id, &used));
        }
    }
    m_uniqueId = id;
    std::snprintf(m_prefix, sizeof m_prefix, "%u", id);
    return kResultOk;
}
