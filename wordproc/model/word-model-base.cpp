#include "wordproc/model/word-model-base.h"

#include <new>

#include "core/messages.h"
#include "core/vfile.h"
#include "wordproc/store/data-change.h"
#include "wordproc/store/domain-manager.h"
#include "wordproc/store/generic-change.h"
#include "wordproc/store/platform-extender.h"
#include "wordproc/store/selection.h"
#include "wordproc/store/word-state.h"

DWordModelBase::DWordModelBase() = default;

DWordModelBase::~DWordModelBase() {
    if (m_dataChange)
        m_dataChange->Release();
}

ResultCode DWordModelBase::OpenFile(VFile* file, IPlatformExtender* extender, VString* password,
                                    VString* extra, IOpenFileParams* params, uint32_t* openFlags) {
    if (m_open)
        return kErrModelAlreadyOpen;
    uint32_t localFlags = 0;
    if (!openFlags)
        openFlags = &localFlags;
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
    if (rc == kResultOk && !(*openFlags & OpenFlags::kRestored)) {
        rc = PrepareObjectsOnOpen(changeCount, fresh);
        if (rc == kResultOk)
            m_dataChange->InitDataChanges();
    }
    if (rc == kResultOk && fresh) {
        rc = params ? m_selections->Add(params->GetSelectionStart(), params->GetSelectionEnd())
                    : m_selections->Add(0, 0);
        if (rc == kResultOk && !(*openFlags & OpenFlags::kRestored) && GetWordStatePointer())
            rc = GetWordStatePointer()->SetState(DWordState::kStateOpen);
    }
    if (rc != kResultOk) {
        // Working files may be half made even when the step that made them failed.
        (void)CloseFile(); // the open's own failure is the one to report
        return rc;
    }
    return kResultOk;
}

ResultCode DWordModelBase::InitGeneral() {
    ResultCode rc = kResultOk;
    if (!m_selections)
        m_selections.reset(new (std::nothrow) DSelectionManager());
    if (!m_dataChange)
        m_dataChange = new (std::nothrow) DDataChangeMessage();
    if (!m_selections || !m_dataChange)
        rc = kErrModelNoMemory;
    if (rc == kResultOk)
        rc = InitModelSpecificData();
    m_open = true;
    return rc;
}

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

ResultCode DWordModelBase::CloseFile() {
    if (DWordState* state = GetWordStatePointer())
        (void)state->SetState(DWordState::kStateClosed); // the files go next; not reported
    const ResultCode rc = UnloadFileObjects(true);
    (void)CloseWorkingFiles(true); // the unload's result is the one reported
    m_resume = false;
    m_uniqueId = 0;
    m_prefix[0] = '\0';
    return rc;
}

ResultCode DWordModelBase::ReactToProtection(uint32_t protection, uint32_t* openFlags,
                                             VString* /*password*/, VString* /*extra*/) {
    if (protection & 0x1) {
        *openFlags |= OpenFlags::kEncrypted;
        // Passwords are not checked yet, so no password can open the document.
        return kErrModelPasswordNeeded;
    }
    return kResultOk;
}
