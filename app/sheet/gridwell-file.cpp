#include "app/sheet/gridwell-file.h"

#include <new>
#include <vector>

#include "app/document/document-engine-calls.h"
#include "app/sheet/sheet-names.h"
#include "core/scratch.h"

namespace gridwell_file {

using Calls = EngineDocumentCalls<GridwellEngineCalls, gdw_file, gdw_file_signature>;

const DocumentCalls kDocumentCalls = {
    "gdw_file",
    kGridwellScratchPrefix,
    DocumentFolderOwner::kApp,
    /*suspendCloses=*/false,
    Calls::makeInstance,
    Calls::releaseInstance,
    [](const void* engine, void* handle, const EngineUnits& path, const EngineUnits* password,
       DocumentSignature* signature) {
        // The sheet shows from the file's stored results; finishOpen computes them afterwards.
        OSTX_TRY(Calls::Engine(engine).setDeferredOpen(Calls::File(handle), true));
        return WithEngineSignature<gdw_file_signature>(signature, [&](gdw_file_signature* s) {
            return Calls::Engine(engine).openFile(Calls::File(handle), path.data(),
                                                  Calls::Units(password), s);
        });
    },
    // The journal and swap file go, and with them the folder's kept mark.
    Calls::close,
    Calls::save,
    [](const void* engine, void* handle, const EngineUnits& path, bool replace,
       DocumentSignature* signature) {
        const GridwellEngineCalls& calls = Calls::Engine(engine);
        const auto call = replace ? calls.saveFileAsReplacing : calls.saveFileAs;
        return WithEngineSignature<gdw_file_signature>(signature, [&](gdw_file_signature* s) {
            return call(Calls::File(handle), path.data(), s);
        });
    },
    Calls::suspend,
    [](const void* engine, void* handle, DocumentResume /*kind: resume only*/,
       const EngineUnits& path, const EngineUnits* password, DocumentSignature* signature) {
        // The texts go with their lengths; an empty password is one of no units, not none.
        return WithEngineSignature<gdw_file_signature>(signature, [&](gdw_file_signature* s) {
            return Calls::Engine(engine).unsuspendFile(
                Calls::File(handle), path.data(), static_cast<uint32_t>(path.size() - 1),
                Calls::Units(password),
                password != nullptr ? static_cast<uint32_t>(password->size() - 1) : 0, s);
        });
    },
    [](DocumentResume, ResultCode rc) { return rc == kResultOk; },
};

} // namespace gridwell_file

std::shared_ptr<GridwellFile> GridwellFile::initWithFile(const std::string& path,
                                                         const Options& options) {
    return std::shared_ptr<GridwellFile>(new (std::nothrow) GridwellFile(path, options));
}

GridwellFile::GridwellFile(const std::string& path, const Options& options)
    : EngineDocumentFile(gridwell_file::kDocumentCalls, path, options) {
    startEngine(options);
}

GridwellFile::~GridwellFile() {
    endDocument();
}

void GridwellFile::beforeOpen() {
    // Folders of processes that died without suspending go; locked and kept ones stay (another
    // live document, a suspended or recoverable one).
    (void)ScratchRemoveAbandonedFolders();
}

ResultCode GridwellFile::finishOpen(bool* recalculated) {
    std::lock_guard<GridwellFile> guard(*this);
    if (recalculated != nullptr)
        *recalculated = false;
    if (!fileOpen())
        return kErrNotInitialised;
    // The dependency list and the recalculation hold the lock for as long as they take: the
    // screen reads the sheet list meanwhile from here, so that the sheet picker opens at once.
    if (gdw_file_open_pending(file()))
        publishSheets();
    const ResultCode rc = m_engine.finishOpen(file(), recalculated);
    std::lock_guard<std::mutex> busy(m_busyLock);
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
    std::lock_guard<std::mutex> busy(m_busyLock);
    m_busySheets = std::move(sheets);
}

bool GridwellFile::sheetsWhileBusy(std::vector<Sheet>* out) const {
    std::lock_guard<std::mutex> busy(m_busyLock);
    if (!m_busySheets)
        return false;
    *out = *m_busySheets;
    return true;
}

ResultCode GridwellFile::failureCause(ResultCode code) {
    if (code != kErrNoMemory)
        return code;
    std::lock_guard<GridwellFile> guard(*this);
    return gdw_file_failure_cause(file(), code);
}

ResultCode GridwellFile::discardSuspended(const gdw_file_signature& signature) {
    std::lock_guard<GridwellFile> guard(*this);
    if (fileOpen() && !suspended())
        return kErrFailed; // an open workbook's journal is not a suspension's
    (void)m_engine.discardSuspended(file(), &signature);
    setFileOpen(false);
    setSuspended(false);
    // The folder goes with the journal in it, whatever the engine managed: the user gave the
    // edits up.
    return removeFolderWithEdits();
}

ResultCode GridwellFile::closeFile() {
    std::lock_guard<GridwellFile> guard(*this);
    if (!fileOpen())
        return kErrNotInitialised;
    // Suspended: the workbook is closed already and its folder is the resume's.
    const bool wasSuspended = suspended();
    (void)closeDocument();
    releaseInstance();
    if (!wasSuspended)
        removeHeldFolder();
    return kResultOk;
}
