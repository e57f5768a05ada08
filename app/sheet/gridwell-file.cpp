#include "app/sheet/gridwell-file.h"

#include <new>
#include <vector>

#include "app/base/console-log.h"
#include "app/base/engine-text.h"
#include "app/base/preferences.h"
#include "app/sheet/sheet-names.h"
#include "app/shell/document-records.h"
#include "core/scratch.h"
#include "core/vfile.h"

std::shared_ptr<GridwellFile> GridwellFile::initWithFile(const std::string& path,
                                                         const Options& options) {
    return std::shared_ptr<GridwellFile>(new (std::nothrow) GridwellFile(path, options));
}

GridwellFile::GridwellFile(const std::string& path, const Options& options)
    : m_filePath(path), m_recents(options.recents),
      m_engine(options.engine != nullptr ? *options.engine : GridwellEngineCalls{}) {
    std::string folder;
    if (options.folder.empty()) {
        m_instanceResult = ScratchCreateUniqueFolder(kGridwellScratchPrefix, &folder);
    } else if (!DocumentRecords::IsRecordFolder(options.folder, ScratchGetRoot(),
                                                kGridwellScratchPrefix)) {
        // The folder is removed at the end: only our own kind of folder is taken.
        m_instanceResult = kErrBadArgument;
    } else {
        // A suspended workbook's folder, taken again; a live owner keeps it (kErrFileAlreadyOpen).
        m_instanceResult = ScratchCreateFolderAt(options.folder.c_str(), &folder);
    }
    if (m_instanceResult == kResultOk) {
        m_folder = std::move(folder);
        m_folderHeld = true;
    }
    std::vector<uint16_t> wide;
    if (m_instanceResult == kResultOk)
        m_instanceResult = ToEngineText(m_folder, &wide);
    gdw_file* engine = nullptr;
    if (m_instanceResult == kResultOk)
        m_instanceResult = m_engine.getFileInstance(nullptr, wide.data(), &engine);
    if (m_instanceResult != kResultOk) {
        ConsoleLog("Error getting gdw_file instance: 0x%lx",
                   static_cast<unsigned long>(m_instanceResult));
        // A handle made before the failure is already there and goes again.
        if (engine != nullptr)
            m_engine.releaseFileInstance(&engine);
        return;
    }
    m_file.store(engine);
}

GridwellFile::~GridwellFile() {
    // No lock: nobody else holds the object any more. A suspended workbook's folder stays as
    // the suspension left it, for a later resume.
    if (m_fileOpen.exchange(false) && !m_suspended.load())
        m_engine.closeFile(m_file.load());
    releaseInstance();
    removeFolder();
}

void GridwellFile::releaseInstance() {
    gdw_file* engine = m_file.exchange(nullptr);
    if (engine != nullptr)
        m_engine.releaseFileInstance(&engine);
}

void GridwellFile::removeFolder() {
    if (!m_folderHeld)
        return;
    m_folderHeld = false;
    // A kept folder still carries edits someone will ask for (a resume refused for its password,
    // say): only its lock goes. Everything else of this object's folder is done with.
    if (ScratchIsKept(m_folder.c_str()))
        (void)ScratchReleaseFolder(m_folder.c_str());
    else
        (void)ScratchRemoveFolder(m_folder.c_str()); // a failure leaves clutter for the sweep
}

std::string GridwellFile::filePath() const {
    std::lock_guard<std::mutex> guard(m_fieldLock);
    return m_filePath;
}

gdw_file_signature GridwellFile::fileSignature() const {
    std::lock_guard<std::mutex> guard(m_fieldLock);
    return m_signature;
}

ResultCode GridwellFile::openFile(const std::string* password) {
    std::lock_guard<GridwellFile> guard(*this);
    // Folders of processes that died without suspending go; locked and kept ones stay (another
    // live document, a suspended or recoverable one).
    (void)ScratchRemoveAbandonedFolders();
    const std::string path = filePath();
    std::vector<uint16_t> widePath;
    std::vector<uint16_t> widePassword;
    ResultCode rc = ToEngineText(path, &widePath);
    if (rc == kResultOk && password != nullptr)
        rc = ToEngineText(*password, &widePassword);
    gdw_file_signature signature = fileSignature();
    // The sheet shows from the file's stored results; finishOpen computes them afterwards.
    if (rc == kResultOk)
        rc = m_engine.setDeferredOpen(m_file.load(), true);
    if (rc == kResultOk)
        rc = m_engine.openFile(m_file.load(), widePath.data(),
                               password != nullptr ? widePassword.data() : nullptr, &signature);
    WipeEngineText(widePassword);
    if (rc != kResultOk)
        return rc;
    {
        std::lock_guard<std::mutex> fields(m_fieldLock);
        m_signature = signature;
    }
    m_fileOpen.store(true);
    m_suspended.store(false);
    if (m_recents != nullptr)
        m_recents->AddRecentDocument(path);
    return kResultOk;
}

ResultCode GridwellFile::finishOpen(bool* recalculated) {
    std::lock_guard<GridwellFile> guard(*this);
    if (recalculated != nullptr)
        *recalculated = false;
    if (!m_fileOpen.load())
        return kErrNotInitialised;
    // The dependency list and the recalculation hold the lock for as long as they take: the
    // screen reads the sheet list meanwhile from here, so that the sheet picker opens at once.
    if (gdw_file_open_pending(m_file.load()))
        publishSheets();
    const ResultCode rc = m_engine.finishOpen(m_file.load(), recalculated);
    std::lock_guard<std::mutex> fields(m_fieldLock);
    m_busySheets.reset();
    return rc;
}

void GridwellFile::publishSheets() {
    std::lock_guard<GridwellFile> guard(*this);
    int count = 0;
    if (SheetCount(*this, &count) != kResultOk)
        return;
    std::vector<Sheet> sheets(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        Sheet& sheet = sheets[static_cast<size_t>(i)];
        if (ReadSheetName(*this, i, &sheet.name) != kResultOk ||
            IsChartSheet(*this, i, &sheet.chart) != kResultOk)
            return; // the screen then waits, as for any other holder of the lock
    }
    std::lock_guard<std::mutex> fields(m_fieldLock);
    m_busySheets = std::move(sheets);
}

bool GridwellFile::sheetsWhileBusy(std::vector<Sheet>* out) const {
    std::lock_guard<std::mutex> fields(m_fieldLock);
    if (!m_busySheets)
        return false;
    *out = *m_busySheets;
    return true;
}

ResultCode GridwellFile::failureCause(ResultCode code) {
    if (code != kErrNoMemory)
        return code;
    std::lock_guard<GridwellFile> guard(*this);
    return gdw_file_failure_cause(m_file.load(), code);
}

ResultCode GridwellFile::saveFile() {
    std::lock_guard<GridwellFile> guard(*this);
    if (!m_fileOpen.load())
        return kErrNotInitialised;
    gdw_file_signature signature = fileSignature();
    const ResultCode rc = m_engine.saveFile(m_file.load(), &signature);
    if (rc == kResultOk) {
        std::lock_guard<std::mutex> fields(m_fieldLock);
        m_signature = signature;
    }
    return rc;
}

ResultCode GridwellFile::saveFileAs(const std::string& path, GridwellSaveAs mode) {
    std::lock_guard<GridwellFile> guard(*this);
    if (!m_fileOpen.load())
        return kErrNotInitialised;
    std::vector<uint16_t> wide;
    OSTX_TRY(ToEngineText(path, &wide));
    gdw_file_signature signature = fileSignature();
    const ResultCode rc = mode == GridwellSaveAs::kReplaceExisting
                              ? m_engine.saveFileAsReplacing(m_file.load(), wide.data(), &signature)
                              : m_engine.saveFileAs(m_file.load(), wide.data(), &signature);
    if (rc != kResultOk)
        return rc;
    {
        std::lock_guard<std::mutex> fields(m_fieldLock);
        m_signature = signature;
        m_filePath = path;
    }
    if (m_recents != nullptr)
        m_recents->AddRecentDocument(path);
    return kResultOk;
}

ResultCode GridwellFile::suspendFile() {
    std::lock_guard<GridwellFile> guard(*this);
    const ResultCode rc = m_engine.suspendFile(m_file.load());
    if (rc != kResultOk)
        return rc;
    m_suspended.store(true);
    // The engine marked the folder kept; whoever resumes takes its lock next.
    if (m_folderHeld) {
        (void)ScratchReleaseFolder(m_folder.c_str()); // never fails for a held folder
        m_folderHeld = false;
    }
    return kResultOk;
}

ResultCode GridwellFile::unsuspendFile(const gdw_file_signature& signature,
                                       const std::string* password) {
    const std::string path = filePath();
    std::vector<uint16_t> widePath;
    std::vector<uint16_t> widePassword;
    OSTX_TRY(ToEngineText(path, &widePath));
    // An empty password is a password of no units, not none.
    if (password != nullptr)
        OSTX_TRY(ToEngineText(*password, &widePassword));
    std::lock_guard<GridwellFile> guard(*this);
    gdw_file_signature written = signature;
    const ResultCode rc = m_engine.unsuspendFile(
        m_file.load(), widePath.data(), static_cast<uint32_t>(widePath.size() - 1),
        password != nullptr ? widePassword.data() : nullptr,
        password != nullptr ? static_cast<uint32_t>(widePassword.size() - 1) : 0, &written);
    WipeEngineText(widePassword);
    if (rc != kResultOk)
        return rc;
    {
        std::lock_guard<std::mutex> fields(m_fieldLock);
        m_signature = written;
    }
    m_fileOpen.store(true);
    m_suspended.store(false);
    return kResultOk;
}

ResultCode GridwellFile::discardSuspended(const gdw_file_signature& signature) {
    std::lock_guard<GridwellFile> guard(*this);
    if (m_fileOpen.load() && !m_suspended.load())
        return kErrFailed; // an open workbook's journal is not a suspension's
    (void)m_engine.discardSuspended(m_file.load(), &signature);
    m_fileOpen.store(false);
    m_suspended.store(false);
    releaseInstance();
    if (m_folder.empty())
        return kErrMissingObject;
    // The folder goes with the journal in it, whatever the engine managed: the user gave the
    // edits up. A folder another live owner holds is not ours to remove.
    if (!m_folderHeld && ScratchFolderIsHeld(m_folder.c_str()))
        return kErrFileAlreadyOpen;
    m_folderHeld = false;
    const ResultCode unmarked = ScratchMarkKept(m_folder.c_str(), false);
    const ResultCode removed = ScratchRemoveFolder(m_folder.c_str());
    return removed != kResultOk ? removed : unmarked;
}

ResultCode GridwellFile::closeFile() {
    std::lock_guard<GridwellFile> guard(*this);
    if (!m_fileOpen.exchange(false))
        return kErrNotInitialised;
    if (m_suspended.load()) {
        // Suspended: the workbook is closed already and its folder is the resume's.
        releaseInstance();
        return kResultOk;
    }
    // The journal and swap file go, and with them the folder's kept mark.
    m_engine.closeFile(m_file.load());
    releaseInstance();
    removeFolder();
    return kResultOk;
}
