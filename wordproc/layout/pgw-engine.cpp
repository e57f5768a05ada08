#include "wordproc/layout/pgw-engine.h"

#include <new>

#include "core/scratch.h"
#include "core/timer.h"
#include "wordproc/layout/action-manager.h"
#include "wordproc/layout/canvas-manager-cocoa-touch.h"
#include "wordproc/layout/class-factory-cocoa-touch.h"
#include "wordproc/layout/platform-extender-cocoa-touch.h"
#include "wordproc/layout/set-up-locale.h"
#include "wordproc/store/pgw-locale.h"

DPGWEngine::DPGWEngine() = default;

DPGWEngine::~DPGWEngine() {
    // An instance released without UnInit (a failed start): the action manager goes before the
    // services it borrows.
    delete m_actionManager;
    m_actionManager = nullptr;
    CallDestroyPlatformExtender();
    m_timerManager.reset();
    m_classFactory.reset(); // drops its reference on the font manager
    m_fontManager.reset();
    m_onscreenCanvas.reset();
    m_locale.reset();
    if (!m_folder.empty())
        (void)CallCleanWorkingDirectory(); // an instance released without its cleaning
}

ResultCode DPGWEngine::InitializeCoreCode(const uint16_t* /*parameter*/) {
    m_timerManager.reset(new (std::nothrow) DTimerManagerCocoaTouch(kPgwTimerManagerName));
    if (!m_timerManager)
        return kErrNoMemory;
    m_actionManager = new (std::nothrow) DActionManager();
    ResultCode rc = kErrNoMemory;
    if (m_actionManager != nullptr) {
        m_fontManager = Ref<DFontManagerQuartz>::Adopt(new (std::nothrow) DFontManagerQuartz());
        rc = m_fontManager ? m_fontManager->Init() : kErrNoMemory;
    }
    m_classFactory.reset(new (std::nothrow) DClassFactoryCocoaTouch());
    if (!m_classFactory) {
        if (rc == kResultOk)
            rc = kErrNoMemory;
    } else if (m_fontManager) {
        const ResultCode shared = m_classFactory->Init(m_fontManager.get());
        if (rc == kResultOk)
            rc = shared;
    }
    OSTX_TRY(rc);
    OSTX_TRY(MakePlatformExtender());
    m_locale.reset(new (std::nothrow) PGWLocale());
    if (!m_locale)
        return kErrNoMemory;
    OSTX_TRY(SetUpLocale(m_locale.get()));
    return m_actionManager->Init(m_platformExtender, m_locale.get());
}

ResultCode DPGWEngine::MakePlatformExtender() {
    auto* extender = new (std::nothrow) DPlatformExtenderCocoaTouch(m_folder);
    if (extender == nullptr)
        return kErrNoMemory;
    const ResultCode rc = extender->Init(m_timerManager.get());
    if (rc != kResultOk) {
        delete extender;
        return rc;
    }
    CallDestroyPlatformExtender();
    m_platformExtender = extender;
    m_appState = extender->GetAppState();
    if (m_appState != nullptr) {
        m_appState->SetAppEditMode(DAppState::kEditing);
        m_appState->engineStarted = true;
    }
    return kResultOk;
}

ResultCode DPGWEngine::CallSetBaseWorkingDirectory(const uint16_t* path) {
    if (!m_folder.empty())
        return kErrRefusedInState; // one folder for the instance's life
    std::string folder;
    if (path == nullptr || path[0] == 0) {
        OSTX_TRY(ScratchCreateUniqueFolder(kPgwScratchPrefix, &folder));
    } else {
        VString name;
        OSTX_TRY(Utf16ToVString(path, &name));
        OSTX_TRY(name.Convert(VString::kEncodeUTF8));
        OSTX_TRY(ScratchCreateFolderAt(name.GetNarrowStringPointer(), &folder));
    }
    m_folder = std::move(folder);
    // A marked folder holds a document suspended by an earlier instance: it stays marked until
    // that document is resumed, recovered or abandoned.
    m_kept = ScratchIsKept(m_folder.c_str());
    m_suspendedInFolder = m_kept;
    // The binding made at initialisation had no folder yet; no document can be open so far,
    // so it is replaced by one for this folder.
    OSTX_TRY(MakePlatformExtender());
    return m_actionManager->Init(m_platformExtender, m_locale.get());
}

ResultCode DPGWEngine::CallCleanWorkingDirectory() {
    if (m_folder.empty())
        return kResultOk;
    const std::string folder = std::move(m_folder);
    m_folder.clear();
    if (ScratchIsKept(folder.c_str()))
        return ScratchReleaseFolder(folder.c_str());
    return ScratchRemoveFolder(folder.c_str());
}

ResultCode DPGWEngine::UpdateKeptMark() {
    if (m_folder.empty())
        return kResultOk;
    // Decrypted content never outlives a crash; anything else that must survive is kept.
    const bool keep = !(m_fileOpen && m_encryptedOpen) && (m_suspendedInFolder || m_fileOpen);
    if (keep == m_kept)
        return kResultOk;
    const ResultCode rc = ScratchMarkKept(m_folder.c_str(), keep);
    if (rc != kResultOk) {
        // A mark written but not known to be on disk must not stay: the folder would be kept
        // for ever while this engine believes it is not.
        if (keep)
            (void)ScratchMarkKept(m_folder.c_str(), false);
        return rc;
    }
    m_kept = keep;
    return kResultOk;
}

namespace {

bool HasPassword(const uint16_t* password) {
    return password != nullptr && password[0] != 0;
}

} // namespace

ResultCode DPGWEngine::OpenFile(const uint16_t* path, const uint16_t* password,
                                pgw_file_signature* signature, pgw_file_format_type* format) {
    pgw_file_format_type recognised = kPgwFormatUnknown;
    const ResultCode rc = DPGWEngineBase::OpenFile(path, password, signature, &recognised);
    if (format != nullptr && rc == kResultOk)
        *format = recognised;
    m_encryptedOpen =
        rc == kResultOk && (HasPassword(password) || recognised == kPgwFormatEncryptedOpenXml);
    // The mark serves only recovery after a crash: a document that opened stays usable when it
    // cannot be written, and an open that failed has nothing to keep.
    (void)UpdateKeptMark();
    return rc;
}

ResultCode DPGWEngine::CloseFile() {
    const ResultCode rc = DPGWEngineBase::CloseFile();
    m_encryptedOpen = false;
    (void)UpdateKeptMark(); // removing the mark only lets the folder go sooner
    return rc;
}

ResultCode DPGWEngine::SuspendFile() {
    OSTX_TRY(DPGWEngineBase::SuspendFile());
    m_suspendedInFolder = true;
    m_encryptedOpen = false;
    // Without the mark the suspended state would be removed with the instance: say so.
    return UpdateKeptMark();
}

ResultCode DPGWEngine::KeepEdits() {
    // Only what the folder keeps is recovered after a crash; a password-protected document
    // never is, so its edits are not written out for it.
    if (!m_kept)
        return kResultOk;
    return DPGWEngineBase::KeepEdits();
}

ResultCode DPGWEngine::UnsuspendHelper(const uint16_t* path, const uint16_t* password,
                                       pgw_file_signature* signature,
                                       pgw_data_recovery_preference preference) {
    const ResultCode rc = DPGWEngineBase::UnsuspendHelper(path, password, signature, preference);
    if (rc == kResultOk || rc == kPgwNoticeNothingRecovered ||
        rc == kPgwNoticeWorkingFilesMissing) {
        m_suspendedInFolder = false;
        m_encryptedOpen =
            HasPassword(password) || m_actionManager->GetFileFormat() == kPgwFormatEncryptedOpenXml;
        (void)UpdateKeptMark(); // as after an open
    }
    return rc;
}

ResultCode DPGWEngine::CreateCanvasManager(DCanvasManager** out) {
    if (out == nullptr)
        return kErrBadArgument;
    *out = nullptr;
    if (!m_onscreenCanvas) {
        Ref<DCanvasQuartz> canvas = Ref<DCanvasQuartz>::Adopt(new (std::nothrow) DCanvasQuartz());
        if (!canvas)
            return kErrNoMemory;
        OSTX_TRY(canvas->InitAsOnscreenCanvas(DRect{0, 0, 1, 1}, m_fontManager.get()));
        OSTX_TRY(canvas->SetTextAnchorPoint(kAnchorTop));
        m_onscreenCanvas = std::move(canvas);
    }
    // The manager takes its own reference on the canvas.
    return DCanvasManagerCocoaTouch::Create(m_onscreenCanvas.get(), m_classFactory.get(), out);
}

ResultCode DPGWEngine::SetRenderingCanvas(DCanvasManager* manager) {
    if (manager == nullptr)
        return kErrBadArgument;
    return manager->InitRenderCanvas(static_cast<ICanvas*>(m_renderCanvas));
}

ResultCode DPGWEngine::ReleaseRenderingCanvas(DCanvasManager* manager) {
    if (manager == nullptr)
        return kErrBadArgument;
    (void)manager->UnInitRenderCanvas();
    return kResultOk;
}

void DPGWEngine::CallDestroyPlatformExtender() {
    delete m_platformExtender;
    m_platformExtender = nullptr;
    m_appState = nullptr;
}
