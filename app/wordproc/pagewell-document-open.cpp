// Deciding how the word screen opens its document, and the four workers that open, resume,
// recover and abandon it off the main thread.
#include "appbase/console-log.h"
#include "appbase/file-utils.h"
#include "appbase/sync-services.h"
#include "app/wordproc/document-alerts.h"
#include "app/wordproc/pagewell-document-view-controller.h"
#include "app/wordproc/pagewell-file.h"
#include "app/wordproc/pagewell-undo-manager.h"
#include "core/scratch.h"

void PagewellDocumentViewController::viewWillAppear() {
    announceDocumentShowing(m_services);
    m_firstPaginationComplete = false;
}

void PagewellDocumentViewController::viewDidAppear() {
    if (m_state == State::kCreated && !m_file->fileOpen())
        openDocument();
}

void PagewellDocumentViewController::openDocument() {
    if (m_state == State::kClosed)
        return;
    const OpenDecision decision = decideOpen(Records().All());
    switch (decision.step) {
    case OpenDecision::Step::kOpenAfresh:
        StartWorker(Worker::kOpen, std::nullopt);
        return;
    case OpenDecision::Step::kAsk:
        m_state = State::kAsking;
        m_askedRecord = decision.record;
        // Nothing opens while the question stands: the screen shows its document area behind
        // it, not the black overlay of a layout that has not begun. The open that the answer
        // starts brings the overlay back.
        if (m_view != nullptr)
            m_view->RemoveProgressOverlay();
        m_alerts->showUnsavedChangesAlert();
        return;
    case OpenDecision::Step::kResume:
        break;
    }
    const DocumentRecord& record = *decision.record;
    if (record.folder != m_file->folder())
        ReplaceFile(record.path, record.folder);
    if (m_performRecovery)
        StartWorker(Worker::kRecover, record);
    else if (m_abandonChanges)
        StartWorker(Worker::kAbandon, record);
    else
        StartWorker(Worker::kResume, record);
}

void PagewellDocumentViewController::ReplaceFile(const std::string& path,
                                                 const std::string& folder) {
    PagewellFile::Options options;
    options.recents = m_services.preferences;
    options.engine = m_services.engine;
    options.folder = folder;
    std::shared_ptr<PagewellFile> replaced = PagewellFile::initWithFile(path, options);
    // The unused object lets its engine and its new folder go.
    if (m_file != nullptr && !m_file->fileOpen())
        (void)m_file->closeFile();
    m_file = std::move(replaced);
    m_undoManager->setFile(m_file);
}

void PagewellDocumentViewController::ReopenRecorded(const DocumentRecord& record) {
    ReplaceFile(record.path, record.folder);
    SetTitleFromPath();
    m_flags |= kDocumentOpenResume;
    openDocument();
}

void PagewellDocumentViewController::StartWorker(Worker worker,
                                                 std::optional<DocumentRecord> record) {
    // The Unsaved Changes question takes the overlay away: an open after a question shows it.
    const bool asked = m_state == State::kAsking;
    m_state = State::kOpening;
    m_lastWorker = worker;
    if (asked)
        ShowProgressOverlay(false);
    std::shared_ptr<PagewellFile> file = m_file;
    const pgw_file_signature signature =
        record ? PagewellSignatureFromBytes(record->signature) : pgw_file_signature{};
    m_workers.Start(documentWorker(
        file, m_services.postToMain,
        [worker, file, signature](const std::string* typed) {
            switch (worker) {
            case Worker::kOpen:
                return file->openFile(typed);
            case Worker::kResume:
                return file->unsuspendFile(signature, typed);
            case Worker::kRecover:
                return file->recoverUnsuspendedFile(signature, typed);
            case Worker::kAbandon:
                break;
            }
            return file->closeSuspendedFile(signature, typed);
        },
        [this, worker](ResultCode result) {
            if (worker == Worker::kOpen)
                openDidFinish(result);
            else
                unsuspendDidFinish(result);
        }));
}
